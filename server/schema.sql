-- Velmo directory server: tables and the triggers that keep them consistent.
-- Loaded into an empty database; the client reaches these tables only through
-- the procedures of procedures.sql and the few column rights of grants.sql.

SET NAMES utf8mb4 COLLATE utf8mb4_unicode_ci;
SET SESSION sql_mode = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

ALTER DATABASE CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;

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
    KEY branches_parent (parent),
    KEY branches_path (path(191))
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
    -- Login token: lower-case hex MD5 of the decimal rec_no followed by the
    -- password. Empty means the item cannot log in with a password.
    pid     CHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',
    image   MEDIUMBLOB NULL,
    updated DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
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
    created DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
) ENGINE=InnoDB;

CREATE TABLE messages (
    rec_no    INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    sender    INT NOT NULL,
    recipient INT NOT NULL,
    anytext   MEDIUMTEXT NOT NULL,
    fn        VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',
    fsize     INT NOT NULL DEFAULT 0,
    dt        DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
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

DELIMITER $$

CREATE TRIGGER branches_before_insert BEFORE INSERT ON branches FOR EACH ROW
BEGIN
    DECLARE parent_path VARCHAR(1000) DEFAULT NULL;

    IF NEW.rec_no IS NULL OR NEW.rec_no <= 0 THEN
        INSERT INTO branch_ids (id) VALUES (NULL);
        SET NEW.rec_no = LAST_INSERT_ID();
        DELETE FROM branch_ids WHERE id < NEW.rec_no;
    ELSE
        -- An explicit number (loaded data) moves the counter past it.
        INSERT IGNORE INTO branch_ids (id) VALUES (NEW.rec_no);
    END IF;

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
    SET NEW.path = CONCAT(IFNULL(parent_path, ''), NEW.rec_no, '.');
END$$

CREATE TRIGGER branches_before_update BEFORE UPDATE ON branches FOR EACH ROW
BEGIN
    DECLARE parent_path VARCHAR(1000) DEFAULT NULL;
    DECLARE up INT;
    DECLARE steps INT DEFAULT 0;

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
    SET NEW.path = CONCAT(IFNULL(parent_path, ''), NEW.rec_no, '.');
END$$

DELIMITER ;
