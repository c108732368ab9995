-- Velmo directory server: tables and the triggers that keep them consistent.
-- Loaded into an empty database; the client reaches these tables only through
-- the procedures of procedures.sql and the few column rights of grants.sql.
-- The triggers call helpers of helpers.sql.

SET NAMES utf8mb4 COLLATE utf8mb4_uca1400_as_ci;
SET SESSION sql_mode = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

-- UCA 14: every character has a weight of its own (the older Unicode
-- collation weighed all characters outside the basic plane alike, so any
-- emoji equalled any other). Accent-sensitive, so that "й" stays apart from
-- "и"; where "ё" should find "е" the search text says so itself.
ALTER DATABASE CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_as_ci;

-- Branches (departments). rec_no is handed out by the insert trigger from
-- branch_ids rather than by AUTO_INCREMENT, because the trigger must know the
-- number before the row exists to store the row's own path.
CREATE TABLE branch_ids (
    id INT NOT NULL AUTO_INCREMENT PRIMARY KEY
) ENGINE=InnoDB;

CREATE TABLE branches (
    rec_no     INT NOT NULL DEFAULT 0 PRIMARY KEY,
    parent     INT NOT NULL DEFAULT 0,
    title      VARCHAR(255) NOT NULL DEFAULT '',
    info1      VARCHAR(255) NOT NULL DEFAULT '',
    info2      VARCHAR(255) NOT NULL DEFAULT '',
    orderby    INT NOT NULL DEFAULT 0,
    allow_read VARCHAR(255) NOT NULL DEFAULT '',
    allow_edit VARCHAR(255) NOT NULL DEFAULT '',
    -- Chain of record numbers from the top down to this branch, each followed
    -- by a dot. Always rebuilt by the triggers below, never taken from a client.
    path       VARCHAR(1000) NOT NULL DEFAULT '',
    -- a branch's children, in the order the tree shows them
    KEY branches_siblings (parent, orderby, title),
    KEY branches_path (path(191))
) ENGINE=InnoDB;

-- Rows that two changes of a tree ('items', 'branches') which must not both
-- happen write in common, so that they meet on a Galera cluster too (a row
-- lock holds on its own node only, and certification compares only what two
-- transactions write). Node 0 is the tree's own row, written by every move
-- that could close a cycle (velmo_begin_move). Node N is entry N's row,
-- written by every change that puts something under N and by N's removal
-- (velmo_claim). moves counts the writes, for nothing but the write itself.
CREATE TABLE tree_moves (
    tree  VARCHAR(16) CHARACTER SET ascii NOT NULL,
    node  INT NOT NULL DEFAULT 0,
    moves BIGINT UNSIGNED NOT NULL DEFAULT 0,
    PRIMARY KEY (tree, node)
) ENGINE=InnoDB;

CREATE TABLE kinds (
    rec_no        INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    name          VARCHAR(255) NOT NULL DEFAULT '',
    isshow        TINYINT NOT NULL DEFAULT 1,
    iscommunicate TINYINT NOT NULL DEFAULT 0,
    image         MEDIUMBLOB NULL
) ENGINE=InnoDB;

-- Directory items: people and any other entries. An item is also a user when
-- it holds a login token in pid.
CREATE TABLE items (
    rec_no  INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    parent  INT NOT NULL DEFAULT 0,          -- enclosing item, 0 at the top
    branch  INT NOT NULL DEFAULT 0,
    kind    INT NOT NULL DEFAULT 0,
    title   VARCHAR(255) NOT NULL DEFAULT '',
    info1   VARCHAR(255) NOT NULL DEFAULT '',
    info2   VARCHAR(255) NOT NULL DEFAULT '',
    email   VARCHAR(255) NOT NULL DEFAULT '',
    fqn     VARCHAR(255) NOT NULL DEFAULT '', -- network account, \\DOMAIN\user
    ip      VARCHAR(255) NOT NULL DEFAULT '', -- host name last seen at login
    orderby INT NOT NULL DEFAULT 0,
    isadmin TINYINT NOT NULL DEFAULT 0,
    ischat  TINYINT NOT NULL DEFAULT 0,
    isvideo TINYINT NOT NULL DEFAULT 0,
    -- Password login: the client's token (hex MD5 of the decimal rec_no
    -- followed by the password) is written here and kept only as
    -- "salt$hash" by the triggers below. Empty: no password login.
    pid     VARCHAR(100) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',
    image   MEDIUMBLOB NULL,
    -- TIMESTAMP: every session reads it in its own time zone.
    updated TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    -- What the search looks in, written only by the triggers: the texts
    -- reduced to what the client keeps of a search (velmo_search_text).
    -- The account name apart, as anonymous readers do not search by it.
    search_text VARCHAR(1100) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT '',
    search_fqn  VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT '',
    KEY items_branch (branch),
    KEY items_parent (parent),
    KEY items_fqn (fqn(64)),
    KEY items_info2 (info2(64))
) ENGINE=InnoDB;

-- Uploaded chat attachments, stored under random names that double as the
-- right to download them.
CREATE TABLE files (
    fn      CHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL PRIMARY KEY,
    owner   INT NOT NULL,
    fsize   INT NOT NULL,
    data    MEDIUMBLOB NOT NULL,
    -- TIMESTAMP: kept in UTC, so that a session in another time zone sees a
    -- file posted moments ago as just that.
    created TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP
) ENGINE=InnoDB;

CREATE TABLE messages (
    rec_no    INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    sender    INT NOT NULL,
    recipient INT NOT NULL,
    anytext   MEDIUMTEXT NOT NULL,
    fn        VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',
    fsize     INT NOT NULL DEFAULT 0,
    -- TIMESTAMP: kept in UTC, so NOW() and a client's local time compare
    -- rightly whatever time zone each session is in.
    dt        TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    isread    TINYINT NOT NULL DEFAULT 0,
    KEY messages_unread (recipient, isread, sender),
    KEY messages_pair (sender, recipient, dt),
    KEY messages_fn (fn)
) ENGINE=InnoDB;

-- Switches of this installation, one row each.
CREATE TABLE settings (
    name  VARCHAR(64) CHARACTER SET ascii NOT NULL PRIMARY KEY,
    value VARCHAR(255) NOT NULL DEFAULT ''
) ENGINE=InnoDB;

-- Login by network account believes whatever account name the client's
-- environment claims, so an installation has to switch it on deliberately.
INSERT INTO settings (name, value) VALUES ('network_login', '0');

-- Failed token checks from one client host: login_fail_limit of them ("0":
-- counted, never locked) within login_fail_window seconds lock that host out
-- of that record, for login_lock_seconds the first time and twice as long at
-- every further lock, up to login_lock_max_seconds.
INSERT INTO settings (name, value) VALUES
  ('login_fail_limit', '10'), ('login_fail_window', '300'), ('login_lock_seconds', '60'),
  ('login_lock_max_seconds', '3600');

-- The largest chat text, in characters, and the largest attachment, in bytes.
INSERT INTO settings (name, value) VALUES
  ('chat_text_max_chars', '20000'), ('chat_file_max_bytes', '10485759');

-- Tokens handed out by network login, one per login, each kept only as
-- "salt$hash". They last until the password of the record changes or network
-- login is turned off.
CREATE TABLE network_tokens (
    id      INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    rec_no  INT NOT NULL,
    token   VARCHAR(100) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
    created TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    KEY network_tokens_rec_no (rec_no)
) ENGINE=InnoDB;

-- Failed token checks per record and client host (the host part of USER()),
-- for the database administrator to read. See velmo_check_token.
CREATE TABLE login_failures (
    rec_no       INT NOT NULL,
    host         VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
    failures     INT NOT NULL DEFAULT 0,  -- since first_failed, or since the last lock
    first_failed DATETIME NULL,           -- UTC, as every time below
    last_failed  DATETIME NULL,
    locked_until DATETIME NULL,
    locks        INT NOT NULL DEFAULT 0,  -- locks so far: each lasts twice the one before
    -- The last wrong token, as velmo_token_store keeps tokens: a client still
    -- sending a token that has since changed is no guesser.
    last_token   VARCHAR(100) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',
    -- When the row has nothing left to tell and goes.
    forget_after DATETIME NOT NULL,
    PRIMARY KEY (rec_no, host),
    KEY login_failures_forget (forget_after)
) ENGINE=InnoDB;

DELIMITER $$

CREATE TRIGGER branches_before_insert BEFORE INSERT ON branches FOR EACH ROW
BEGIN
    DECLARE parent_path VARCHAR(1000) DEFAULT NULL;

    -- The client account inserts with plain statements, in a session of its own.
    CALL velmo_own_counters();
    -- The number is all the row of branch_ids is for: it goes at once, and
    -- only that row, so parallel inserts never lock each other's rows (the
    -- counter itself lives on without it).
    IF NEW.rec_no IS NULL OR NEW.rec_no <= 0 THEN
        INSERT INTO branch_ids (id) VALUES (NULL);
        SET NEW.rec_no = LAST_INSERT_ID();
    ELSE
        -- An explicit number (loaded data) moves the counter past it.
        INSERT IGNORE INTO branch_ids (id) VALUES (NEW.rec_no);
    END IF;
    DELETE FROM branch_ids WHERE id = NEW.rec_no;

    SET NEW.title = IFNULL(NEW.title, ''),
        NEW.info1 = IFNULL(NEW.info1, ''),
        NEW.info2 = IFNULL(NEW.info2, ''),
        NEW.orderby = IFNULL(NEW.orderby, 0),
        NEW.allow_read = IFNULL(NEW.allow_read, ''),
        NEW.allow_edit = IFNULL(NEW.allow_edit, ''),
        NEW.parent = IFNULL(NEW.parent, 0);

    IF NEW.parent <> 0 THEN
        SET parent_path = (SELECT path FROM branches WHERE rec_no = NEW.parent);
        IF parent_path IS NULL THEN
            -- A parent that does not exist puts the branch at the top.
            SET NEW.parent = 0;
        END IF;
    END IF;
    IF velmo_path_depth(parent_path) + 1 > velmo_branch_depth_limit() THEN
        SIGNAL SQLSTATE '45000'
            SET MESSAGE_TEXT = 'Отделы нельзя вложить друг в друга глубже 64 уровней';
    END IF;
    SET NEW.path = CONCAT(IFNULL(parent_path, ''), NEW.rec_no, '.');
    -- A removal of the parent on another node of a cluster meets this insert.
    CALL velmo_claim('branches', NEW.parent);
END$$

CREATE TRIGGER branches_before_update BEFORE UPDATE ON branches FOR EACH ROW
BEGIN
    DECLARE parent_path VARCHAR(1000) DEFAULT NULL;
    DECLARE up INT;
    DECLARE steps INT DEFAULT 0;
    DECLARE below INT DEFAULT 0;

    -- A value left unbound (NULL) keeps what is stored.
    SET NEW.rec_no = OLD.rec_no,
        NEW.title = IFNULL(NEW.title, OLD.title),
        NEW.info1 = IFNULL(NEW.info1, OLD.info1),
        NEW.info2 = IFNULL(NEW.info2, OLD.info2),
        NEW.orderby = IFNULL(NEW.orderby, OLD.orderby),
        NEW.allow_read = IFNULL(NEW.allow_read, OLD.allow_read),
        NEW.allow_edit = IFNULL(NEW.allow_edit, OLD.allow_edit),
        NEW.parent = IFNULL(NEW.parent, OLD.parent);

    -- A new parent must exist and must not lie inside the branch itself.
    IF NEW.parent <> OLD.parent AND NEW.parent <> 0 THEN
        SET up = NEW.parent;
        WHILE up IS NOT NULL AND up <> 0 AND up <> OLD.rec_no AND steps < 1000 DO
            SET up = (SELECT parent FROM branches WHERE rec_no = up), steps = steps + 1;
        END WHILE;
        IF up IS NULL OR up <> 0 THEN
            SET NEW.parent = OLD.parent;
        END IF;
    END IF;

    IF NEW.parent <> 0 THEN
        SET parent_path = (SELECT path FROM branches WHERE rec_no = NEW.parent);
        IF parent_path IS NULL THEN
            SET NEW.parent = 0;
        END IF;
    END IF;
    IF NEW.parent <> OLD.parent THEN
        -- The moved branch takes its whole subtree along: the deepest branch
        -- below it must stay within the limit too.
        SET below = IFNULL((SELECT MAX(velmo_path_depth(path)) FROM branches
                            WHERE LEFT(path, CHAR_LENGTH(OLD.path)) = OLD.path), 0)
                    - velmo_path_depth(OLD.path);
        IF velmo_path_depth(parent_path) + 1 + GREATEST(below, 0) > velmo_branch_depth_limit() THEN
            SIGNAL SQLSTATE '45000'
                SET MESSAGE_TEXT = 'Отделы нельзя вложить друг в друга глубже 64 уровней';
        END IF;
    END IF;
    SET NEW.path = CONCAT(IFNULL(parent_path, ''), NEW.rec_no, '.');
END$$

-- Items: the stored login token becomes "salt$hash" on every write, and the
-- search text follows the texts it is made of.
CREATE TRIGGER items_before_insert BEFORE INSERT ON items FOR EACH ROW
BEGIN
    SET NEW.pid = velmo_token_store(NEW.pid),
        NEW.search_text = velmo_search_text(CONCAT_WS(' ', NEW.title, NEW.info1, NEW.info2, NEW.email)),
        NEW.search_fqn = velmo_search_text(NEW.fqn);
END$$

CREATE TRIGGER items_before_update BEFORE UPDATE ON items FOR EACH ROW
BEGIN
    IF NOT (NEW.pid <=> OLD.pid) THEN
        SET NEW.pid = velmo_token_store(NEW.pid);
    END IF;
    SET NEW.search_text = velmo_search_text(CONCAT_WS(' ', NEW.title, NEW.info1, NEW.info2, NEW.email)),
        NEW.search_fqn = velmo_search_text(NEW.fqn);
END$$

-- A new password ends every login handed out by network account.
CREATE TRIGGER items_after_update AFTER UPDATE ON items FOR EACH ROW
BEGIN
    IF NOT (NEW.pid <=> OLD.pid) THEN
        DELETE FROM network_tokens WHERE rec_no = NEW.rec_no;
    END IF;
END$$

CREATE TRIGGER items_after_delete AFTER DELETE ON items FOR EACH ROW
BEGIN
    DELETE FROM network_tokens WHERE rec_no = OLD.rec_no;
    DELETE FROM login_failures WHERE rec_no = OLD.rec_no;
END$$

-- Turning network login off ends every login it handed out.
CREATE TRIGGER settings_after_update AFTER UPDATE ON settings FOR EACH ROW
BEGIN
    IF OLD.name = 'network_login' AND NOT (NEW.name = 'network_login' AND NEW.value = '1') THEN
        DELETE FROM network_tokens;
    END IF;
END$$

CREATE TRIGGER settings_after_delete AFTER DELETE ON settings FOR EACH ROW
BEGIN
    IF OLD.name = 'network_login' THEN
        DELETE FROM network_tokens;
    END IF;
END$$

DELIMITER ;
