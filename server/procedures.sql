-- Velmo directory server: the procedures the client calls, but for the
-- chat's (chat.sql); their shared helpers are in helpers.sql. Reloadable:
-- each routine is dropped first.
--
-- Rules kept by every routine below:
--  * A procedure that takes uid/pid checks first, once, through velmo_login
--    (velmo_require_user, velmo_require_admin), that pid is a login token of
--    item uid. Reading the directory works without a valid login (the caller
--    then reads as an anonymous reader), and a wrong password answers auth
--    with no row; everything else raises when the check fails.
--  * A refusal raises SQLSTATE 45000 with a short Russian text that the
--    client shows after "Ошибка. " (velmo_refuse), and changes nothing: a
--    caller never has to tell a refusal from a success or from "nothing
--    there" by an empty answer.
--  * What a call changes, it changes in one transaction, rolled back whole on
--    any error, a deadlock (1213) or a lock wait time-out (1205) included, so
--    that the client may send the same call again. The token check commits on
--    its own before: a failure it counted stays counted.
--  * No call leaves a lock behind, whatever the caller set in its own
--    session: every procedure ends its transaction on every way out, COMMIT
--    when done and ROLLBACK when it raises. The account's holder can turn
--    autocommit off, open a transaction and set its time limits to anything;
--    a row locked in a transaction left open would stay locked for as long
--    as the connection lasts. A statement limit cuts a call off without
--    running its handlers, so every procedure first runs velmo_guard, which
--    refuses a call that could be cut off and bounds its lock waits.
--  * Nor does any other session setting change what a call does to others:
--    velmo_guard puts the call on the server's clock, its counters and
--    READ COMMITTED, whatever the caller set.
--  * A read that needs no lock takes none (SELECT ... INTO, never a subquery
--    in SET, IF or RETURN): a row held elsewhere delays only the writes that
--    must touch it or depend on it.
--  * No statement is built from parameter text; texts are compared as data
--    (LOCATE, =, FIND_IN_SET), never as LIKE patterns.
--  * Procedures run with their definer's rights; the client account holds
--    EXECUTE on the procedures granted in grants.sql and a few column rights
--    on branches, nothing else.

-- Routines keep the character set and SQL mode they were created with.
SET NAMES utf8mb4 COLLATE utf8mb4_uca1400_as_ci;
SET SESSION sql_mode = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

DELIMITER $$

-- ---------------------------------------------------------------------------
-- Login

-- A wrong token answers no row (the login dialogs read that); a host locked
-- out of the record is told so, with the time left. The host name is written
-- only when it changed: a login must not lock the item row for nothing.
DROP PROCEDURE IF EXISTS auth$$
CREATE PROCEDURE auth(IN p_rec_no INT, IN p_pid TEXT, IN p_ip TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_ok TINYINT;
    DECLARE v_wait INT;
    DECLARE v_ip VARCHAR(255) DEFAULT LEFT(IFNULL(p_ip, ''), 255);
    DECLARE v_same TINYINT DEFAULT 0;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_login(p_rec_no, p_pid, v_ok, v_wait);
    IF v_wait > 0 THEN
        CALL velmo_refuse_login(v_ok, v_wait);
    END IF;
    SELECT EXISTS (SELECT 1 FROM items
                   WHERE rec_no = p_rec_no AND ip = v_ip COLLATE utf8mb4_nopad_bin)
      INTO v_same;
    IF v_ok AND NOT v_same THEN
        UPDATE items SET ip = v_ip WHERE rec_no = p_rec_no;
    END IF;
    SELECT rec_no, branch, title, info1, info2, email, isadmin, image
    FROM items WHERE v_ok AND rec_no = p_rec_no;
    COMMIT;
END$$

DROP PROCEDURE IF EXISTS auth_getid$$
CREATE PROCEDURE auth_getid(IN p_title TEXT)
    READS SQL DATA
BEGIN
    -- Case does not count, nor "ё" against "е"; every other letter does.
    DECLARE v_title TEXT DEFAULT REPLACE(REPLACE(IFNULL(p_title, ''), 'ё', 'е'), 'Ё', 'Е');
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    SELECT rec_no, title FROM items
    WHERE TRIM(v_title) <> ''
      AND (REPLACE(REPLACE(title, 'ё', 'е'), 'Ё', 'Е') = v_title OR email = p_title)
    ORDER BY rec_no;
    COMMIT;
END$$

-- Logs in the users whose stored network account is exactly the one given:
-- a new random token for each, made here and accepted by every token check
-- until the user's password changes or network login is turned off. The
-- password token never leaves the server. uid and pid carry nothing here:
-- this is how a client without a stored login gets one. No row: network
-- login is off or the account belongs to nobody.
DROP PROCEDURE IF EXISTS auth_network$$
CREATE PROCEDURE auth_network(IN p_uid INT, IN p_pid TEXT, IN p_fqn TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE allowed TINYINT DEFAULT velmo_setting('network_login') = '1'
        AND IFNULL(p_fqn, '') <> ''
        -- "\\\" is what a client without domain and user name sends
        AND SUBSTRING_INDEX(p_fqn, CHAR(92 USING utf8mb4), -1) <> '';
    DECLARE done TINYINT DEFAULT 0;
    DECLARE v_rec INT;
    DECLARE v_token CHAR(32);
    DECLARE v_oldest INT;
    DECLARE users CURSOR FOR
        SELECT rec_no FROM items
        WHERE allowed AND fqn = p_fqn COLLATE utf8mb4_nopad_bin ORDER BY rec_no;
    DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        DROP TEMPORARY TABLE IF EXISTS velmo_issued;
        RESIGNAL;
    END;
    CALL velmo_guard();
    DROP TEMPORARY TABLE IF EXISTS velmo_issued;
    CREATE TEMPORARY TABLE velmo_issued (
        rec_no INT NOT NULL PRIMARY KEY,
        pid    CHAR(32) CHARACTER SET ascii NOT NULL
    );
    CALL velmo_begin();
    OPEN users;
    each_user: LOOP
        FETCH users INTO v_rec;
        IF done THEN
            LEAVE each_user;
        END IF;
        SET v_token = LOWER(HEX(RANDOM_BYTES(16)));
        INSERT INTO network_tokens (rec_no, token) VALUES (v_rec, velmo_token_store(v_token));
        INSERT INTO velmo_issued (rec_no, pid) VALUES (v_rec, v_token);
        -- Every login makes a token: keep the newest few per user.
        SET v_oldest = (SELECT id FROM network_tokens WHERE rec_no = v_rec
                        ORDER BY id DESC LIMIT 1 OFFSET 16);
        IF v_oldest IS NOT NULL THEN
            DELETE FROM network_tokens WHERE rec_no = v_rec AND id <= v_oldest;
        END IF;
    END LOOP;
    CLOSE users;
    COMMIT;
    SELECT rec_no, pid FROM velmo_issued ORDER BY rec_no;
    DROP TEMPORARY TABLE velmo_issued;
END$$

DROP PROCEDURE IF EXISTS auth_setpassword$$
CREATE PROCEDURE auth_setpassword(IN p_uid INT, IN p_pid TEXT, IN p_recno INT, IN p_newpid TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_admin(p_uid, p_pid);
    IF NOT BINARY IFNULL(p_newpid, '') REGEXP '^[0-9a-fA-F]{32}$' THEN
        CALL velmo_refuse('Неверный формат пароля');
    END IF;
    CALL velmo_require_item(p_recno);
    -- stored as a salted hash by the items trigger, which also ends the
    -- record's network logins: one statement, all or nothing
    UPDATE items SET pid = LOWER(p_newpid), updated = NOW() WHERE rec_no = p_recno;
    COMMIT;
END$$

-- ---------------------------------------------------------------------------
-- Branches

-- The branch p_branch and everything below it (every branch for 0 or a
-- negative number). The subtree's root comes with parent 0 and every path is
-- the chain from that root, exactly what a tree drawn from these rows
-- rebuilds. The row order gives the order of siblings: orderby, title,
-- number; siblings come together, the top-level ones first. The rows are
-- found by their stored paths and read in the order of an index, so the cost
-- follows the rows answered however many branches are stored elsewhere.
DROP PROCEDURE IF EXISTS branches_select$$
CREATE PROCEDURE branches_select(IN p_branch INT)
    READS SQL DATA
BEGIN
    -- The stored path of the root asked for; its sub-branches' paths begin
    -- with it. NULL for a branch that does not exist.
    DECLARE v_prefix VARCHAR(1000) DEFAULT NULL;
    DECLARE CONTINUE HANDLER FOR NOT FOUND SET v_prefix = NULL;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    SET p_branch = IFNULL(p_branch, 0);
    IF p_branch <= 0 THEN
        SELECT parent, rec_no, orderby, path, title, info1, info2, allow_read, allow_edit
        FROM branches FORCE INDEX (branches_siblings)
        ORDER BY parent, orderby, title, rec_no;
    ELSE
        SELECT path INTO v_prefix FROM branches WHERE rec_no = p_branch;
        -- A stored path holds digits and dots only: no LIKE wildcard.
        SELECT IF(rec_no = p_branch, 0, parent) AS parent, rec_no, orderby,
               SUBSTRING(path, CHAR_LENGTH(v_prefix) - CHAR_LENGTH(CONCAT(p_branch, '.')) + 1)
                   AS path,
               title, info1, info2, allow_read, allow_edit
        FROM branches
        WHERE v_prefix IS NOT NULL AND path LIKE CONCAT(v_prefix, '%')
        ORDER BY IF(rec_no = p_branch, 0, parent), orderby, title, rec_no;
    END IF;
    COMMIT;
END$$

-- Carries no login: the caller's statement has no uid/pid. Refuses a move
-- into the branch's own subtree or under a branch that does not exist.
DROP PROCEDURE IF EXISTS branches_movebranch$$
CREATE PROCEDURE branches_movebranch(IN p_rec_no INT, IN p_parent INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_parent INT DEFAULT GREATEST(IFNULL(p_parent, 0), 0);
    DECLARE v_path VARCHAR(1000) DEFAULT NULL;
    DECLARE v_rows INT DEFAULT 0;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_begin();
    -- Locked before the move begins (velmo_begin_move): the branch with
    -- everything below it, whose paths change, and the new parent, which a
    -- removal must not pass. Nothing moves into or out of the subtree while
    -- its rows are locked.
    SELECT COUNT(*), MAX(path) INTO v_rows, v_path
      FROM branches WHERE rec_no = p_rec_no FOR UPDATE;
    IF v_rows = 0 THEN
        CALL velmo_refuse('Отдел не найден');
    END IF;
    -- A stored path holds digits and dots only: no LIKE wildcard.
    SELECT COUNT(*) INTO v_rows FROM branches WHERE path LIKE CONCAT(v_path, '%') FOR UPDATE;
    IF v_parent <> 0 THEN
        SELECT COUNT(*) INTO v_rows FROM branches WHERE rec_no = v_parent LOCK IN SHARE MODE;
        IF v_rows = 0 THEN
            CALL velmo_refuse('Отдел, в который переносят, не найден');
        END IF;
        CALL velmo_claim('branches', v_parent);
        CALL velmo_begin_move('branches');
        IF velmo_branch_within(v_parent, p_rec_no) THEN
            CALL velmo_refuse('Отдел нельзя перенести в него самого или в его подотдел');
        END IF;
    END IF;
    -- the update trigger refuses a subtree that would nest too deep
    UPDATE branches SET parent = v_parent WHERE rec_no = p_rec_no;
    CALL velmo_fix_subtree_paths(p_rec_no);
    COMMIT;
END$$

DROP PROCEDURE IF EXISTS branches_remove$$
CREATE PROCEDURE branches_remove(IN p_uid INT, IN p_pid TEXT, IN p_rid INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE up INT;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_admin(p_uid, p_pid);
    CALL velmo_begin();
    SET up = (SELECT parent FROM branches WHERE rec_no = p_rid FOR UPDATE);
    IF up IS NULL THEN
        CALL velmo_refuse('Отдел не найден');
    END IF;
    -- what is put under the branch meanwhile, on any node, is found below
    CALL velmo_claim('branches', p_rid);
    IF EXISTS (SELECT 1 FROM branches WHERE parent = p_rid) THEN
        CALL velmo_refuse('Содержит дочерние элементы');
    END IF;
    -- the people of a removed department stay in the directory, one level up
    UPDATE items SET branch = up WHERE branch = p_rid;
    DELETE FROM branches WHERE rec_no = p_rid;
    DELETE FROM tree_moves WHERE tree = 'branches' AND node = p_rid;
    COMMIT;
END$$

-- ---------------------------------------------------------------------------
-- Kinds

DROP PROCEDURE IF EXISTS kinds_list$$
CREATE PROCEDURE kinds_list()
    READS SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    SELECT rec_no, name, isshow, iscommunicate, image FROM kinds ORDER BY rec_no;
    COMMIT;
END$$

DROP PROCEDURE IF EXISTS kinds_add$$
CREATE PROCEDURE kinds_add(IN p_uid INT, IN p_pid TEXT, IN p_name TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE new_no INT;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_admin(p_uid, p_pid);
    INSERT INTO kinds (name) VALUES (LEFT(IFNULL(p_name, ''), 255));
    SET new_no = LAST_INSERT_ID();
    SELECT new_no AS rec_no;
    COMMIT;
END$$

-- A kind still given to items stays: those items would drop out of every
-- filtered list.
DROP PROCEDURE IF EXISTS kinds_delete$$
CREATE PROCEDURE kinds_delete(IN p_uid INT, IN p_pid TEXT, IN p_rec_no INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_admin(p_uid, p_pid);
    CALL velmo_begin();
    IF NOT EXISTS (SELECT 1 FROM kinds WHERE rec_no = p_rec_no FOR UPDATE) THEN
        CALL velmo_refuse('Тип не найден');
    END IF;
    IF EXISTS (SELECT 1 FROM items WHERE kind = p_rec_no) THEN
        CALL velmo_refuse('Этот тип есть у записей справочника');
    END IF;
    DELETE FROM kinds WHERE rec_no = p_rec_no;
    COMMIT;
END$$

-- ---------------------------------------------------------------------------
-- Directory list

-- A wrong token reads as an anonymous reader, as does a host locked out:
-- the directory stays readable to everybody.
DROP PROCEDURE IF EXISTS list_select_nosearch$$
CREATE PROCEDURE list_select_nosearch(IN p_uid INT, IN p_pid TEXT, IN p_branch INT, IN p_kinds TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_ok TINYINT;
    DECLARE v_wait INT;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_login(p_uid, p_pid, v_ok, v_wait);
    CALL velmo_list('list', v_ok, p_uid, p_branch, '', p_kinds);
    COMMIT;
END$$

DROP PROCEDURE IF EXISTS list_select_search$$
CREATE PROCEDURE list_select_search(IN p_uid INT, IN p_pid TEXT, IN p_branch INT,
                                    IN p_search TEXT, IN p_kinds TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_ok TINYINT;
    DECLARE v_wait INT;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_login(p_uid, p_pid, v_ok, v_wait);
    CALL velmo_list('list', v_ok, p_uid, p_branch, p_search, p_kinds);
    COMMIT;
END$$

-- The inbox. Nobody logged in has none; a token given is checked.
DROP PROCEDURE IF EXISTS list_select_mess$$
CREATE PROCEDURE list_select_mess(IN p_uid INT, IN p_pid TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    IF velmo_logged_in(p_uid, p_pid) THEN
        CALL velmo_require_user(p_uid, p_pid);
        CALL velmo_list('mess', 1, p_uid, -1, '', '');
    ELSE
        CALL velmo_list('none', 0, p_uid, -1, '', '');
    END IF;
    COMMIT;
END$$

-- An administrator reads any item, a user only the own one. No row: no such
-- item.
DROP PROCEDURE IF EXISTS list_selectone$$
CREATE PROCEDURE list_selectone(IN p_uid INT, IN p_pid TEXT, IN p_recno INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_user(p_uid, p_pid);
    IF p_recno <> p_uid AND NOT velmo_is_admin(p_uid) THEN
        CALL velmo_refuse('Недостаточно прав');
    END IF;
    SELECT rec_no, title, info1, info2, email, fqn, kind, parent, branch, orderby,
           isadmin, ischat, isvideo, image
    FROM items WHERE rec_no = p_recno;
    COMMIT;
END$$

-- Looks a scanned code up: an item whose second info line (where scanned
-- items keep their code) or title is exactly the code.
DROP PROCEDURE IF EXISTS scancode_search$$
CREATE PROCEDURE scancode_search(IN p_uid INT, IN p_pid TEXT, IN p_search TEXT)
    READS SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    SELECT rec_no, title, info1, info2, email, kind, branch, updated FROM items
    WHERE IFNULL(p_search, '') <> ''
      AND (info2 = p_search COLLATE utf8mb4_nopad_bin OR title = p_search COLLATE utf8mb4_nopad_bin)
    ORDER BY info2 = p_search COLLATE utf8mb4_nopad_bin DESC, rec_no;
    COMMIT;
END$$

-- ---------------------------------------------------------------------------
-- Directory edits (administrators)

DROP PROCEDURE IF EXISTS list_add$$
CREATE PROCEDURE list_add(IN p_uid INT, IN p_pid TEXT, IN p_kind INT, IN p_title TEXT,
                          IN p_branch INT, IN p_parent INT, IN p_info1 TEXT, IN p_info2 TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE new_no INT;
    DECLARE v_branch INT;
    DECLARE v_parent INT;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_admin(p_uid, p_pid);
    CALL velmo_place_item(p_uid, p_branch, p_parent, v_branch, v_parent);
    INSERT INTO items (kind, title, branch, parent, info1, info2, updated)
    VALUES (IFNULL(p_kind, 0), LEFT(IFNULL(p_title, ''), 255), v_branch, v_parent,
            LEFT(IFNULL(p_info1, ''), 255), LEFT(IFNULL(p_info2, ''), 255), NOW());
    SET new_no = LAST_INSERT_ID();
    SELECT new_no AS rec_no;
    COMMIT;
END$$

-- Import: updates the item of that title in that place, or adds it.
DROP PROCEDURE IF EXISTS list_addedit$$
CREATE PROCEDURE list_addedit(IN p_uid INT, IN p_pid TEXT, IN p_kind INT, IN p_title TEXT,
                              IN p_branch INT, IN p_parent INT, IN p_info1 TEXT, IN p_info2 TEXT,
                              IN p_email TEXT, IN p_fqn TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_branch INT;
    DECLARE v_parent INT;
    DECLARE v_title VARCHAR(255) DEFAULT LEFT(IFNULL(p_title, ''), 255);
    DECLARE found INT DEFAULT NULL;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_admin(p_uid, p_pid);
    IF TRIM(v_title) = '' THEN
        CALL velmo_refuse('Не задано название');
    END IF;
    CALL velmo_place_item(p_uid, p_branch, p_parent, v_branch, v_parent);
    -- one statement writes, the one that found the item or not
    SET found = (SELECT MIN(rec_no) FROM items
                 WHERE title = v_title COLLATE utf8mb4_nopad_bin
                   AND branch = v_branch AND parent = v_parent);
    IF found IS NULL THEN
        INSERT INTO items (kind, title, branch, parent, info1, info2, email, fqn, updated)
        VALUES (IFNULL(p_kind, 0), v_title, v_branch, v_parent,
                LEFT(IFNULL(p_info1, ''), 255), LEFT(IFNULL(p_info2, ''), 255),
                LEFT(IFNULL(p_email, ''), 255), LEFT(IFNULL(p_fqn, ''), 255), NOW());
    ELSE
        UPDATE items
        SET kind = IFNULL(p_kind, kind),
            info1 = LEFT(IFNULL(p_info1, ''), 255), info2 = LEFT(IFNULL(p_info2, ''), 255),
            email = LEFT(IFNULL(p_email, ''), 255), fqn = LEFT(IFNULL(p_fqn, ''), 255),
            updated = NOW()
        WHERE rec_no = found;
    END IF;
    COMMIT;
END$$

DROP PROCEDURE IF EXISTS list_edit$$
CREATE PROCEDURE list_edit(IN p_uid INT, IN p_pid TEXT, IN p_recno INT, IN p_title TEXT,
                           IN p_info1 TEXT, IN p_info2 TEXT, IN p_email TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_admin(p_uid, p_pid);
    CALL velmo_require_item(p_recno);
    UPDATE items
    SET title = IF(TRIM(IFNULL(p_title, '')) = '', title, LEFT(p_title, 255)),
        info1 = LEFT(IFNULL(p_info1, ''), 255),
        info2 = LEFT(IFNULL(p_info2, ''), 255),
        email = LEFT(IFNULL(p_email, ''), 255),
        updated = NOW()
    WHERE rec_no = p_recno;
    COMMIT;
END$$

-- A kind below 0 (the client had no kinds), a branch that does not exist and
-- a parent that does not exist or lies inside the item keep the stored values.
-- A save that changes neither branch nor parent writes nothing that other
-- saves and moves write too.
DROP PROCEDURE IF EXISTS list_editadv$$
CREATE PROCEDURE list_editadv(IN p_uid INT, IN p_pid TEXT, IN p_recno INT, IN p_isadmin INT,
                              IN p_ischat INT, IN p_isvideo INT, IN p_orderby INT, IN p_kind INT,
                              IN p_branch INT, IN p_parent INT, IN p_fqn TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_rows INT DEFAULT 0;
    DECLARE v_branch INT;
    DECLARE v_parent INT;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_admin(p_uid, p_pid);
    CALL velmo_begin();
    -- As a move does: the rows written, and what they are put under, are
    -- locked before the parent is checked and set (velmo_begin_move).
    SELECT COUNT(*), MAX(branch), MAX(parent) INTO v_rows, v_branch, v_parent
      FROM items WHERE rec_no = p_recno FOR UPDATE;
    IF v_rows = 0 THEN
        CALL velmo_refuse(CONCAT('Не найдена запись №', IFNULL(p_recno, '')));
    END IF;
    IF p_branch = 0 THEN
        SET v_branch = 0;
    ELSEIF p_branch <> v_branch THEN
        SELECT COUNT(*) INTO v_rows FROM branches WHERE rec_no = p_branch LOCK IN SHARE MODE;
        IF v_rows > 0 THEN
            CALL velmo_claim('branches', p_branch);
            SET v_branch = p_branch;
        END IF;
    END IF;
    IF p_parent = 0 THEN
        SET v_parent = 0;
    ELSEIF p_parent <> v_parent THEN
        SELECT COUNT(*) INTO v_rows FROM items WHERE rec_no = p_parent LOCK IN SHARE MODE;
        IF v_rows > 0 THEN
            CALL velmo_claim('items', p_parent);
            CALL velmo_begin_move('items');
            IF NOT velmo_item_within(p_parent, p_recno) THEN
                SET v_parent = p_parent;
            END IF;
        END IF;
    END IF;
    UPDATE items
    SET isadmin = IF(p_isadmin = 1, 1, 0),
        ischat = IF(p_ischat = 1, 1, 0),
        isvideo = IF(p_isvideo = 1, 1, 0),
        orderby = IFNULL(p_orderby, orderby),
        kind = IF(p_kind >= 0, p_kind, kind),
        branch = v_branch,
        parent = v_parent,
        fqn = LEFT(IFNULL(p_fqn, ''), 255),
        updated = NOW()
    WHERE rec_no = p_recno;
    COMMIT;
END$$

-- Administrators change any picture, every user the own one. An empty blob
-- removes the picture.
DROP PROCEDURE IF EXISTS list_editimage$$
CREATE PROCEDURE list_editimage(IN p_uid INT, IN p_pid TEXT, IN p_recno INT, IN p_image MEDIUMBLOB)
    MODIFIES SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_user(p_uid, p_pid);
    IF p_recno <> p_uid AND NOT velmo_is_admin(p_uid) THEN
        CALL velmo_refuse('Недостаточно прав');
    END IF;
    IF IFNULL(LENGTH(p_image), 0) > 1048576 THEN
        CALL velmo_refuse('Картинка больше 1 МБ');
    END IF;
    CALL velmo_require_item(p_recno);
    UPDATE items SET image = NULLIF(p_image, ''), updated = NOW() WHERE rec_no = p_recno;
    COMMIT;
END$$

-- Carries no login: the caller's statement has no uid/pid. Nests item p_src
-- under item p_dst (0 = top level); the item and what it holds follow the
-- branch of their new container. Refuses a container inside the item itself.
DROP PROCEDURE IF EXISTS list_moveitem$$
CREATE PROCEDURE list_moveitem(IN p_src INT, IN p_dst INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_rows INT DEFAULT 0;
    DECLARE dst_branch INT DEFAULT NULL;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    SET p_dst = GREATEST(IFNULL(p_dst, 0), 0);
    CALL velmo_begin();
    -- Locked before the move begins (velmo_begin_move): the item, and the
    -- container, which a removal must not pass and whose branch the item
    -- takes.
    SELECT COUNT(*) INTO v_rows FROM items WHERE rec_no = p_src FOR UPDATE;
    IF v_rows = 0 THEN
        CALL velmo_refuse(CONCAT('Не найдена запись №', IFNULL(p_src, '')));
    END IF;
    IF p_dst <> 0 THEN
        SELECT COUNT(*), MAX(branch) INTO v_rows, dst_branch
          FROM items WHERE rec_no = p_dst LOCK IN SHARE MODE;
        IF v_rows = 0 THEN
            CALL velmo_refuse(CONCAT('Не найдена запись №', p_dst));
        END IF;
        CALL velmo_claim('branches', dst_branch);
        CALL velmo_claim('items', p_dst);
        -- Checked and moved while no other move of an item checks: two
        -- moves that would put two items inside each other cannot both pass.
        CALL velmo_begin_move('items');
        IF velmo_item_within(p_dst, p_src) THEN
            CALL velmo_refuse('Запись нельзя вложить в неё саму или во вложенную в неё');
        END IF;
    END IF;
    UPDATE items SET parent = p_dst, updated = NOW() WHERE rec_no = p_src;
    IF dst_branch IS NOT NULL THEN
        UPDATE items SET branch = dst_branch
        WHERE rec_no IN (WITH RECURSIVE held (rec_no, depth) AS (
                             SELECT p_src, 0
                             UNION ALL
                             SELECT i.rec_no, h.depth + 1 FROM items i JOIN held h ON i.parent = h.rec_no
                             WHERE h.depth < 100)
                         SELECT rec_no FROM held);
    END IF;
    COMMIT;
END$$

-- Removes an item that holds no other items, with its conversations and the
-- files that only those held.
DROP PROCEDURE IF EXISTS list_remove$$
CREATE PROCEDURE list_remove(IN p_uid INT, IN p_pid TEXT, IN p_rid INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_admin(p_uid, p_pid);
    CALL velmo_begin();
    IF NOT EXISTS (SELECT 1 FROM items WHERE rec_no = p_rid FOR UPDATE) THEN
        CALL velmo_refuse(CONCAT('Не найдена запись №', IFNULL(p_rid, '')));
    END IF;
    -- what is put inside the item meanwhile, on any node, is found below
    CALL velmo_claim('items', p_rid);
    IF EXISTS (SELECT 1 FROM items WHERE parent = p_rid) THEN
        CALL velmo_refuse('Содержит дочерние элементы');
    END IF;
    DELETE f FROM files f
    WHERE f.fn IN (SELECT m.fn FROM messages m
                   WHERE (m.sender = p_rid OR m.recipient = p_rid) AND m.fn <> '')
      AND NOT EXISTS (SELECT 1 FROM messages o
                      WHERE o.fn = f.fn AND o.sender <> p_rid AND o.recipient <> p_rid);
    DELETE FROM messages WHERE sender = p_rid OR recipient = p_rid;
    DELETE FROM items WHERE rec_no = p_rid;
    DELETE FROM tree_moves WHERE tree = 'items' AND node = p_rid;
    COMMIT;
END$$

-- ---------------------------------------------------------------------------
-- Kinds editor: name, flags and icon of one kind. Answers the kind's record
-- number when it was saved. An icon shorter than 21 bytes is no picture: the
-- stored one stays.

DROP PROCEDURE IF EXISTS kinds_edit$$
CREATE PROCEDURE kinds_edit(IN p_uid INT, IN p_pid TEXT, IN p_rec_no INT, IN p_name TEXT,
                            IN p_isshow INT, IN p_iscommunicate INT, IN p_image MEDIUMBLOB)
    MODIFIES SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_admin(p_uid, p_pid);
    IF NOT EXISTS (SELECT 1 FROM kinds WHERE rec_no = p_rec_no) THEN
        CALL velmo_refuse('Тип не найден');
    END IF;
    UPDATE kinds
    SET name = LEFT(IFNULL(p_name, ''), 255),
        isshow = IF(p_isshow = 1, 1, 0),
        iscommunicate = IF(p_iscommunicate = 1, 1, 0),
        image = IF(LENGTH(IFNULL(p_image, '')) >= 21, p_image, image)
    WHERE rec_no = p_rec_no;
    SELECT p_rec_no AS rec_no;
    COMMIT;
END$$

-- ---------------------------------------------------------------------------
-- The end of the program: a session it gave up while that session waited on
-- the server is ended here, so that what it sent does not run once the server
-- gets to it. The client account cannot end it itself while it runs one of
-- these procedures, which run as their definer.
--
-- Every copy shares the one account, and the account sees the number and the
-- port of each of its sessions: neither proves whose session it is. What does
-- is a key only the copy knows. Each session, as it opens, takes the
-- user-level lock named "velmo-" and the SHA-224 of its random key; the lock
-- lasts as long as the session, and the key itself travels only here, once
-- the session is given up. So a call ends the session that holds the lock
-- of the key it names, and nothing else: no other account's session takes
-- such a lock, whatever number it is given. (The process list cannot tell
-- the account: a session running one of these procedures is listed as their
-- definer.) A lock taken on another node of a cluster is not seen here.

DROP PROCEDURE IF EXISTS session_end$$
CREATE PROCEDURE session_end(IN p_session BIGINT UNSIGNED, IN p_key TEXT)
    READS SQL DATA
BEGIN
    -- Ended by itself meanwhile.
    DECLARE CONTINUE HANDLER FOR 1094 BEGIN END;
    IF p_session <> CONNECTION_ID()
       AND IS_USED_LOCK(CONCAT('velmo-', SHA2(p_key, 224))) = p_session THEN
        KILL CONNECTION p_session;
    END IF;
END$$

DELIMITER ;
