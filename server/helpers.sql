-- Velmo directory server: the helpers the procedures and triggers share. Not
-- granted to the client. Loaded after schema.sql and before the procedures;
-- reloadable: each routine is dropped first.

-- Routines keep the character set and SQL mode they were created with.
SET NAMES utf8mb4 COLLATE utf8mb4_uca1400_as_ci;
SET SESSION sql_mode = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

DELIMITER $$

-- A login token as it is kept: "salt$hash", a fresh random salt and the
-- SHA-256 of salt and token. A value already in that form (a restored copy)
-- stays; anything that is not a token keeps no login at all.
DROP FUNCTION IF EXISTS velmo_token_store$$
CREATE FUNCTION velmo_token_store(p_token TEXT) RETURNS VARCHAR(100) CHARACTER SET ascii
    NOT DETERMINISTIC NO SQL
BEGIN
    DECLARE salt CHAR(32);
    IF BINARY IFNULL(p_token, '') REGEXP '^[0-9a-f]{32}[$][0-9a-f]{64}$' THEN
        RETURN p_token;
    END IF;
    IF NOT BINARY IFNULL(p_token, '') REGEXP '^[0-9a-fA-F]{32}$' THEN
        RETURN '';
    END IF;
    SET salt = LOWER(HEX(RANDOM_BYTES(16)));
    RETURN CONCAT(salt, '$', SHA2(CONCAT(salt, LOWER(p_token)), 256));
END$$

-- 1 when p_token is the token p_stored was made from (velmo_token_store).
DROP FUNCTION IF EXISTS velmo_token_matches$$
CREATE FUNCTION velmo_token_matches(p_stored TEXT, p_token TEXT) RETURNS TINYINT
    DETERMINISTIC NO SQL
BEGIN
    IF IFNULL(p_stored, '') = '' OR CHAR_LENGTH(IFNULL(p_token, '')) <> 32 THEN
        RETURN 0;
    END IF;
    RETURN BINARY SUBSTRING(p_stored, 34) = BINARY SHA2(CONCAT(LEFT(p_stored, 32), p_token), 256);
END$$

DROP FUNCTION IF EXISTS velmo_setting$$
CREATE FUNCTION velmo_setting(p_name VARCHAR(64)) RETURNS VARCHAR(255)
    READS SQL DATA
BEGIN
    DECLARE v VARCHAR(255) DEFAULT NULL;
    -- SELECT ... INTO: a subquery in RETURN would lock the row
    SELECT MAX(value) INTO v FROM settings WHERE name = p_name;
    RETURN IFNULL(v, '');
END$$

-- A setting that is a positive whole number, else p_default.
DROP FUNCTION IF EXISTS velmo_number_setting$$
CREATE FUNCTION velmo_number_setting(p_name VARCHAR(64), p_default INT) RETURNS INT
    READS SQL DATA
BEGIN
    DECLARE v VARCHAR(255) DEFAULT velmo_setting(p_name);
    RETURN IF(v REGEXP '^[0-9]{1,9}$' AND CAST(v AS INT) > 0, CAST(v AS INT), p_default);
END$$

-- Starts the transaction of a call's changes, in READ COMMITTED: a row its
-- reads pass and do not keep is not held (in REPEATABLE READ the reads inside
-- a routine's statements take shared locks on every row they pass, up to the
-- commit, and parallel calls then deadlock on them). A SELECT ... INTO reads
-- without any lock, in a function too; a subquery in SET, IF or RETURN keeps
-- a shared lock on the rows it returns (until the commit, once a transaction
-- is open), so a read that needs no lock is a SELECT ... INTO. What must not
-- change meanwhile is read FOR UPDATE or LOCK IN SHARE MODE. Ends any
-- transaction the caller left open, as any START TRANSACTION would. The call
-- has run velmo_guard before: a transaction begun here cannot be cut off.
DROP PROCEDURE IF EXISTS velmo_begin$$
CREATE PROCEDURE velmo_begin()
    NO SQL
BEGIN
    COMMIT;
    SET TRANSACTION ISOLATION LEVEL READ COMMITTED;
    START TRANSACTION;
END$$

-- Raises the refusal the client shows after "Ошибка. ". Every refusal of
-- every procedure goes through here, so a caller can always tell a refusal
-- from a call that did its work.
DROP PROCEDURE IF EXISTS velmo_refuse$$
CREATE PROCEDURE velmo_refuse(IN p_text VARCHAR(128))
    NO SQL
BEGIN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = p_text;
END$$

-- The first step of every call. The caller's session may be set to cut the
-- call off (max_statement_time, alone or by SET STATEMENT ... FOR), and a
-- cut-off ends the call where it stands, without running its handlers: a
-- transaction it began stays open with its locks, and a token judged is not
-- yet counted. So a call that could be cut off before it is done is refused
-- here, before it takes any lock, and every lock wait of the call ends with
-- error 1205 after 2 s at most, which the handlers do reach (the caller's own
-- time-outs could be anything). A call waits long only for a row held open by
-- a plain statement on branches, which ends it at its first such wait; all
-- else holds a row for a moment. So a call lasts far less than the 5 s it
-- must be allowed; the client account's limit is 10 s.
--
-- Nor may anything else the caller set in its session change what the call
-- does to others, so the call runs on the server's own clock (a session can
-- set its timestamp to any moment: lock-outs, the forgetting of failures and
-- of files, the dates of messages and entries all go by it), its own
-- counters (a session can force the next number, or the step between
-- numbers, that an insert takes, and move a table's counter to its end for
-- good), and in READ COMMITTED, whose plain reads take no lock (in
-- SERIALIZABLE with autocommit off every read locks what it reads, and an
-- answer the caller leaves unread keeps those locks). A transaction's level
-- is fixed when it begins, so one the caller left open is ended first, as
-- any START TRANSACTION would end it. All of this stays so in the caller's
-- session after the call.
DROP PROCEDURE IF EXISTS velmo_guard$$
CREATE PROCEDURE velmo_guard()
    NO SQL
BEGIN
    IF @@max_statement_time > 0 AND @@max_statement_time < 5 THEN
        CALL velmo_refuse('Предел времени запроса меньше 5 с');
    END IF;
    COMMIT;
    SET innodb_lock_wait_timeout = LEAST(@@innodb_lock_wait_timeout, 2),
        lock_wait_timeout = LEAST(@@lock_wait_timeout, 2),
        timestamp = DEFAULT,
        tx_isolation = 'READ-COMMITTED';
    CALL velmo_own_counters();
END$$

-- The next insert takes the number its table's counter gives, in the
-- server's steps: a number forced by the session (insert_id; 0 forces
-- none) or steps of its own would take numbers out of everyone's turn. Run
-- by velmo_guard, and by the insert trigger of branches, whose inserts the
-- client account makes with plain statements.
DROP PROCEDURE IF EXISTS velmo_own_counters$$
CREATE PROCEDURE velmo_own_counters()
    NO SQL
BEGIN
    SET insert_id = 0,
        auto_increment_increment = @@GLOBAL.auto_increment_increment,
        auto_increment_offset = @@GLOBAL.auto_increment_offset;
END$$

-- One judgement of a login token, in a transaction of its own that is
-- committed before the caller goes on: a failure it counts stays counted
-- whatever the caller then raises. o_ok is 1 for a right token; o_wait is
-- the seconds a lock-out still lasts (the token was not judged then).
--
-- A check takes the same locks and waits for the same things whatever the
-- token, and judges it only once it holds them: the record's item row and its
-- failure row for this host, both exclusively. So what a check waits for, or
-- gives up waiting for, tells nothing about the token, and a check that
-- cannot get its locks is rolled back before anything is judged. Every check
-- of one record waits for the one before it, so however many calls arrive at
-- once, no more tokens are judged than the limit lets through: a wrong token
-- is counted before the next call reads the count. The failure row is read
-- for update as well: on a Galera cluster the item row's lock holds only on
-- its own node, and the row written must be the row read.
--
-- Failures are counted per record and client host. login_fail_limit of them
-- ("0": counted, never locked) within login_fail_window seconds lock that
-- host out of that record: for login_lock_seconds the first time, twice as
-- long at each further lock, up to login_lock_max_seconds. A right token
-- from that host clears the count but not the locks so far: the row (and
-- the growth) is forgotten once the last failure lies a window behind and
-- the last lock ended login_lock_max_seconds ago.
DROP PROCEDURE IF EXISTS velmo_check_token$$
CREATE PROCEDURE velmo_check_token(IN p_uid INT, IN p_pid TEXT, IN p_host VARCHAR(255),
                                   OUT o_ok TINYINT, OUT o_wait INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_now DATETIME;
    DECLARE v_window INT DEFAULT velmo_number_setting('login_fail_window', 300);
    DECLARE v_limit INT DEFAULT IF(velmo_setting('login_fail_limit') = '0', 0,
                                   velmo_number_setting('login_fail_limit', 10));
    DECLARE v_first_lock INT DEFAULT velmo_number_setting('login_lock_seconds', 60);
    DECLARE v_max_lock INT DEFAULT GREATEST(velmo_number_setting('login_lock_max_seconds', 3600),
                                            velmo_number_setting('login_lock_seconds', 60));
    DECLARE v_network TINYINT DEFAULT velmo_setting('network_login') = '1';
    DECLARE v_right TINYINT DEFAULT 0;
    DECLARE v_seen TINYINT DEFAULT 0;
    DECLARE v_row TINYINT DEFAULT 0;
    DECLARE v_failures INT DEFAULT 0;
    DECLARE v_first DATETIME DEFAULT NULL;
    DECLARE v_last DATETIME DEFAULT NULL;
    DECLARE v_locked DATETIME DEFAULT NULL;
    DECLARE v_locks INT DEFAULT 0;
    DECLARE v_last_token VARCHAR(100) CHARACTER SET ascii DEFAULT '';
    DECLARE v_forget DATETIME DEFAULT NULL;
    DECLARE CONTINUE HANDLER FOR NOT FOUND SET v_row = 0;
    SET o_ok = 0, o_wait = 0;

    -- Each read below sees what the check before it committed.
    CALL velmo_begin();
    SELECT 1 INTO v_seen FROM items WHERE rec_no = p_uid FOR UPDATE;
    IF NOT v_seen THEN
        -- removed meanwhile: nothing to log in to, and nothing to count
        COMMIT;
    ELSE
        -- the time of the judgement, not of the call: it may have waited
        SET v_now = UTC_TIMESTAMP(), v_row = 1;
        SELECT failures, first_failed, last_failed, locked_until, locks, last_token, forget_after
          INTO v_failures, v_first, v_last, v_locked, v_locks, v_last_token, v_forget
          FROM login_failures WHERE rec_no = p_uid AND host = p_host FOR UPDATE;
        -- Judged now, by plain reads (SELECT ... INTO locks nothing): both
        -- kinds of token are looked at whatever the first one says.
        SELECT velmo_token_matches(pid, p_pid)
               + (v_network AND EXISTS (SELECT 1 FROM network_tokens
                                        WHERE rec_no = p_uid
                                          AND velmo_token_matches(token, p_pid))) > 0
          INTO v_right FROM items WHERE rec_no = p_uid;
        IF v_row AND v_forget <= v_now THEN
            -- as if pruned already
            SET v_failures = 0, v_first = NULL, v_last = NULL, v_locked = NULL, v_locks = 0,
                v_last_token = '';
        END IF;
        IF v_locked > v_now THEN
            SET o_wait = GREATEST(TIMESTAMPDIFF(SECOND, v_now, v_locked), 1);
        ELSEIF v_right THEN
            SET o_ok = 1;
            IF v_row AND v_locks = 0 THEN
                DELETE FROM login_failures WHERE rec_no = p_uid AND host = p_host;
            ELSEIF v_row AND v_failures > 0 THEN
                UPDATE login_failures SET failures = 0 WHERE rec_no = p_uid AND host = p_host;
            END IF;
        -- The same wrong token again (a client left running after a password
        -- change polls with its old one) is not another guess.
        ELSEIF NOT (IFNULL(v_last >= v_now - INTERVAL v_window SECOND, 0)
                    AND velmo_token_matches(v_last_token, p_pid)) THEN
            IF v_failures = 0 OR v_first < v_now - INTERVAL v_window SECOND THEN
                SET v_failures = 1, v_first = v_now;
            ELSE
                SET v_failures = v_failures + 1;
            END IF;
            IF v_limit > 0 AND v_failures >= v_limit THEN
                SET v_locks = v_locks + 1, v_failures = 0,
                    o_wait = LEAST(v_first_lock * POW(2, LEAST(v_locks - 1, 20)), v_max_lock);
                SET v_locked = v_now + INTERVAL o_wait SECOND;
            END IF;
            SET v_forget = GREATEST(v_now + INTERVAL v_window SECOND,
                                    IF(v_locks > 0,
                                       IFNULL(v_locked, v_now) + INTERVAL v_max_lock SECOND,
                                       v_now));
            INSERT INTO login_failures (rec_no, host, failures, first_failed, last_failed,
                                        locked_until, locks, last_token, forget_after)
            VALUES (p_uid, p_host, v_failures, v_first, v_now, v_locked, v_locks,
                    velmo_token_store(p_pid), v_forget)
            ON DUPLICATE KEY UPDATE
                failures = VALUES(failures), first_failed = VALUES(first_failed),
                last_failed = VALUES(last_failed), locked_until = VALUES(locked_until),
                locks = VALUES(locks), last_token = VALUES(last_token),
                forget_after = VALUES(forget_after);
        END IF;
        COMMIT;
    END IF;
END$$

-- The login of one call: velmo_check_token, made again when the server
-- chose it as a deadlock victim. A check that still cannot be made (five
-- deadlocks, a lock waited for in vain) is rolled back and raises that
-- error: the caller answers nothing, and the client sends the whole call
-- again. No login at all (no record, no token) is no guess and is not
-- counted.
DROP PROCEDURE IF EXISTS velmo_login$$
CREATE PROCEDURE velmo_login(IN p_uid INT, IN p_pid TEXT, OUT o_ok TINYINT, OUT o_wait INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_host VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin
        DEFAULT LEFT(SUBSTRING_INDEX(USER(), '@', -1), 255);
    DECLARE v_tries INT DEFAULT 0;
    DECLARE v_done TINYINT DEFAULT 0;
    DECLARE v_seen TINYINT DEFAULT 0;
    SET o_ok = 0, o_wait = 0;
    SELECT EXISTS (SELECT 1 FROM items WHERE rec_no = p_uid) INTO v_seen;
    IF p_uid IS NOT NULL AND IFNULL(p_pid, '') <> '' AND v_seen THEN
        WHILE NOT v_done DO
            BEGIN
                DECLARE EXIT HANDLER FOR 1213
                BEGIN
                    ROLLBACK;
                    SET v_tries = v_tries + 1;
                    IF v_tries >= 5 THEN
                        RESIGNAL;
                    END IF;
                END;
                DECLARE EXIT HANDLER FOR SQLEXCEPTION
                BEGIN
                    ROLLBACK;
                    RESIGNAL;
                END;
                CALL velmo_check_token(p_uid, p_pid, v_host, o_ok, o_wait);
                SET v_done = 1;
            END;
            IF NOT v_done THEN
                DO SLEEP(RAND() * 0.02 * v_tries);
            END IF;
        END WHILE;
        IF NOT o_ok THEN
            CALL velmo_forget_failures();
        END IF;
    END IF;
END$$

-- Drops the failure rows that have nothing left to tell. Runs after failed
-- checks only, a bounded batch at a time; losing a race here costs nothing.
DROP PROCEDURE IF EXISTS velmo_forget_failures$$
CREATE PROCEDURE velmo_forget_failures()
    MODIFIES SQL DATA
BEGIN
    DECLARE CONTINUE HANDLER FOR 1213, 1205 ROLLBACK;
    CALL velmo_begin();
    DELETE FROM login_failures WHERE forget_after < UTC_TIMESTAMP() LIMIT 1000;
    COMMIT;
END$$

-- The refusal of a failed login: the lock-out with the time it still lasts,
-- else a wrong token.
DROP PROCEDURE IF EXISTS velmo_refuse_login$$
CREATE PROCEDURE velmo_refuse_login(IN p_ok TINYINT, IN p_wait INT)
    NO SQL
BEGIN
    IF p_wait > 0 THEN
        CALL velmo_refuse(CONCAT('Слишком много неверных попыток, повторите через ',
                                 CEIL(p_wait / 60), ' мин'));
    ELSEIF NOT p_ok THEN
        CALL velmo_refuse('Неверный токен');
    END IF;
END$$

-- The first step of every call that needs a login, and of those that need
-- an administrator.
DROP PROCEDURE IF EXISTS velmo_require_user$$
CREATE PROCEDURE velmo_require_user(IN p_uid INT, IN p_pid TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_ok TINYINT;
    DECLARE v_wait INT;
    CALL velmo_login(p_uid, p_pid, v_ok, v_wait);
    CALL velmo_refuse_login(v_ok, v_wait);
END$$

DROP PROCEDURE IF EXISTS velmo_require_admin$$
CREATE PROCEDURE velmo_require_admin(IN p_uid INT, IN p_pid TEXT)
    MODIFIES SQL DATA
BEGIN
    CALL velmo_require_user(p_uid, p_pid);
    IF NOT velmo_is_admin(p_uid) THEN
        CALL velmo_refuse('Недостаточно прав');
    END IF;
END$$

-- Whether a call carries a login at all: a record number and a token. The
-- polls answer nobody logged in with nothing, rather than with a refusal.
DROP FUNCTION IF EXISTS velmo_logged_in$$
CREATE FUNCTION velmo_logged_in(p_uid INT, p_pid TEXT) RETURNS TINYINT
    DETERMINISTIC NO SQL
BEGIN
    RETURN IFNULL(p_uid, -1) >= 0 AND IFNULL(p_pid, '') <> '';
END$$

DROP PROCEDURE IF EXISTS velmo_require_item$$
CREATE PROCEDURE velmo_require_item(IN p_rec_no INT)
    READS SQL DATA
BEGIN
    IF NOT EXISTS (SELECT 1 FROM items WHERE rec_no = p_rec_no) THEN
        CALL velmo_refuse(CONCAT('Не найдена запись №', IFNULL(p_rec_no, '')));
    END IF;
END$$

-- A size for people: "10 МБ", "512 КБ", "300 байт".
DROP FUNCTION IF EXISTS velmo_size_text$$
CREATE FUNCTION velmo_size_text(p_bytes BIGINT) RETURNS VARCHAR(32)
    DETERMINISTIC NO SQL
BEGIN
    IF p_bytes >= 1048576 THEN
        RETURN CONCAT(ROUND(p_bytes / 1048576), ' МБ');
    ELSEIF p_bytes >= 1024 THEN
        RETURN CONCAT(ROUND(p_bytes / 1024), ' КБ');
    END IF;
    RETURN CONCAT(p_bytes, ' байт');
END$$

-- Replaced by the procedures above: a function cannot commit the count it
-- makes before its caller raises.
DROP FUNCTION IF EXISTS velmo_user_ok$$
DROP FUNCTION IF EXISTS velmo_admin_ok$$

DROP FUNCTION IF EXISTS velmo_is_admin$$
CREATE FUNCTION velmo_is_admin(p_uid INT) RETURNS TINYINT
    READS SQL DATA
BEGIN
    DECLARE v TINYINT DEFAULT 0;
    SELECT EXISTS (SELECT 1 FROM items WHERE rec_no = p_uid AND isadmin = 1) INTO v;
    RETURN v;
END$$

-- What the search compares: the text reduced to the characters the client
-- keeps of a search (letters of the Latin, Latin-1 and Russian alphabets,
-- digits and blanks), lower case, with "ё" read as "е" as Russian readers do.
-- So "a.kozlov@velmo-demo.ru" becomes "akozlovvelmodemoru", as typed.
DROP FUNCTION IF EXISTS velmo_search_text$$
CREATE FUNCTION velmo_search_text(p_text TEXT) RETURNS TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin
    DETERMINISTIC NO SQL
BEGIN
    RETURN REPLACE(LOWER(REGEXP_REPLACE(CONVERT(IFNULL(p_text, '') USING utf8mb4) COLLATE utf8mb4_bin,
                                        '[^ 0-9A-Za-zА-яЁё¨¸À-ÿ]', '')),
                   'ё', 'е');
END$$

-- How deep branches may nest. The triggers refuse anything deeper, and every
-- walk down the tree stops at the same depth.
DROP FUNCTION IF EXISTS velmo_branch_depth_limit$$
CREATE FUNCTION velmo_branch_depth_limit() RETURNS INT
    DETERMINISTIC NO SQL
BEGIN
    RETURN 64;
END$$

-- Levels of a stored branch path ("1.5.9." is 3).
DROP FUNCTION IF EXISTS velmo_path_depth$$
CREATE FUNCTION velmo_path_depth(p_path TEXT) RETURNS INT
    DETERMINISTIC NO SQL
BEGIN
    RETURN CHAR_LENGTH(IFNULL(p_path, '')) - CHAR_LENGTH(REPLACE(IFNULL(p_path, ''), '.', ''));
END$$

-- Replaced by the search text each item keeps.
DROP FUNCTION IF EXISTS velmo_words_match$$

-- The part of a move in the tree p_tree ('items' or 'branches') that checks
-- for a cycle and moves: it writes that tree's own row of tree_moves, and
-- then reads the tree. Two moves of one tree then never check for a cycle at
-- once: on one server the second waits until the first has committed and
-- then reads what it left; on a Galera cluster one of two moves made on two
-- nodes at once is rolled back with a deadlock (1213) and sent again by the
-- client, and then sees the other. So that no move keeps the others waiting
-- for long, a move has locked every row it will write before it comes here
-- (a row of the tree can be held for as long as a plain statement on
-- branches stays open), and after here it waits only for rows that no plain
-- statement holds; a wait for another move ends within velmo_guard's bound.
DROP PROCEDURE IF EXISTS velmo_begin_move$$
CREATE PROCEDURE velmo_begin_move(IN p_tree VARCHAR(16))
    MODIFIES SQL DATA
BEGIN
    INSERT INTO tree_moves (tree, node, moves) VALUES (p_tree, 0, 1)
    ON DUPLICATE KEY UPDATE moves = moves + 1;
END$$

-- Writes entry p_node's row of tree_moves (nothing for the top, 0 or less):
-- done by every change that puts something under that entry of the tree
-- p_tree (an add, a move, an item's new branch) and by the entry's removal,
-- after each has locked the entry's own row. On one server those locks keep
-- the two apart; on a Galera cluster only a row both write does, and one of
-- the two is then rolled back with a deadlock and sent again: the removal
-- finds what was put under the entry and refuses, or the other finds the
-- entry gone.
DROP PROCEDURE IF EXISTS velmo_claim$$
CREATE PROCEDURE velmo_claim(IN p_tree VARCHAR(16), IN p_node INT)
    MODIFIES SQL DATA
BEGIN
    IF p_node > 0 THEN
        INSERT INTO tree_moves (tree, node, moves) VALUES (p_tree, p_node, 1)
        ON DUPLICATE KEY UPDATE moves = moves + 1;
    END IF;
END$$

-- 1 when item p_inner is p_outer or lies (at any depth) inside it: the check
-- of a move that would put p_outer inside p_inner, made after
-- velmo_begin_move('items'), which keeps every other item move out; so the
-- walk takes no locks.
DROP FUNCTION IF EXISTS velmo_item_within$$
CREATE FUNCTION velmo_item_within(p_inner INT, p_outer INT) RETURNS TINYINT
    READS SQL DATA
BEGIN
    DECLARE up INT DEFAULT p_inner;
    DECLARE steps INT DEFAULT 0;
    WHILE up IS NOT NULL AND up <> 0 AND steps < 1000 DO
        IF up = p_outer THEN
            RETURN 1;
        END IF;
        SET steps = steps + 1;
        -- a container removed meanwhile ends the chain
        SELECT IFNULL(MAX(parent), 0) INTO up FROM items WHERE rec_no = up;
    END WHILE;
    -- A chain that never ends is treated as containing everything.
    RETURN steps >= 1000;
END$$

-- Replaced by velmo_place_item, which keeps the place it finds.
DROP FUNCTION IF EXISTS velmo_target_branch$$

-- Where a new item goes, in the transaction of its insert, begun here: the
-- branch asked for when it exists (0 = no branch), else the branch of the
-- administrator p_uid adding it; the parent item asked for when it exists,
-- else the top. Both are locked against their removal until the item is in,
-- and claimed for the same on a cluster (velmo_claim).
DROP PROCEDURE IF EXISTS velmo_place_item$$
CREATE PROCEDURE velmo_place_item(IN p_uid INT, IN p_branch INT, IN p_parent INT,
                                  OUT o_branch INT, OUT o_parent INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_rows INT DEFAULT 0;
    CALL velmo_begin();
    SET o_branch = IFNULL(p_branch, -1);
    IF o_branch <> 0 THEN
        SELECT COUNT(*) INTO v_rows FROM branches WHERE rec_no = o_branch LOCK IN SHARE MODE;
        IF v_rows = 0 THEN
            SELECT IFNULL(MAX(branch), 0) INTO o_branch FROM items WHERE rec_no = p_uid;
            SELECT COUNT(*) INTO v_rows FROM branches WHERE rec_no = o_branch LOCK IN SHARE MODE;
        END IF;
    END IF;
    SELECT COUNT(*) INTO v_rows FROM items WHERE rec_no = p_parent LOCK IN SHARE MODE;
    SET o_parent = IF(v_rows > 0, p_parent, 0);
    CALL velmo_claim('branches', o_branch);
    CALL velmo_claim('items', o_parent);
END$$

-- Drops stored files that no message refers to any more.
DROP PROCEDURE IF EXISTS velmo_drop_unused_files$$
CREATE PROCEDURE velmo_drop_unused_files()
    MODIFIES SQL DATA
BEGIN
    DELETE FROM files
    WHERE NOT EXISTS (SELECT 1 FROM messages m WHERE m.fn = files.fn)
      -- a file posted moments ago is waiting for its chat_send
      AND created < NOW() - INTERVAL 1 DAY;
END$$

-- Replaced by velmo_fix_subtree_paths: a move touches its own subtree only.
DROP PROCEDURE IF EXISTS velmo_fix_paths$$

-- The rows of the directory list, in display order: items grouped by branch
-- in the order of the branch tree, then by orderby and title. Every enclosing
-- item of a returned item is returned as well, whatever filter it fails.
--   p_mode 'list': items whose kind is in p_kinds; with search words, those
--                  of the whole directory whose search text holds each of
--                  the first 16 words of p_search (its first 255 characters,
--                  reduced as the search text is); without, those of branch
--                  p_branch and its sub-branches (all for a negative number);
--   p_mode 'mess': items that sent p_viewer messages not read yet;
--   anything else: no rows.
-- An anonymous reader (p_full = 0) gets no account names or host names and
-- cannot search by account name.
-- The work grows with the items and with the branches that the rows show:
-- sub-branches are found by their stored paths, and only the branches above
-- the rows' own are put in tree order, never the whole tree.
DROP PROCEDURE IF EXISTS velmo_list$$
CREATE PROCEDURE velmo_list(p_mode VARCHAR(8), p_full TINYINT, p_viewer INT,
                            p_branch INT, p_search TEXT, p_kinds TEXT)
    READS SQL DATA
BEGIN
    -- Cut before anything else: the cost of a search must not grow with
    -- what a caller sends.
    DECLARE v_search VARCHAR(300) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin
        DEFAULT TRIM(velmo_search_text(LEFT(IFNULL(p_search, ''), 255)));
    -- The stored path of the branch asked for: its sub-branches' paths begin
    -- with it. NULL for every branch, or for a branch that does not exist.
    DECLARE v_prefix VARCHAR(1000) DEFAULT NULL;
    SET p_branch = IFNULL(p_branch, 0);
    IF v_search <> '' THEN
        SET p_branch = -1;
    END IF;
    IF p_branch > 0 THEN
        SELECT MAX(path) INTO v_prefix FROM branches WHERE rec_no = p_branch;
    END IF;
    WITH RECURSIVE
    words (n, word, rest) AS (
        SELECT 0, CAST('' AS CHAR(300) CHARACTER SET utf8mb4) COLLATE utf8mb4_bin,
               CAST(CONCAT(v_search, ' ') AS CHAR(300) CHARACTER SET utf8mb4) COLLATE utf8mb4_bin
        UNION ALL
        SELECT n + 1, SUBSTRING_INDEX(rest, ' ', 1), LTRIM(SUBSTRING(rest, LOCATE(' ', rest) + 1))
        FROM words WHERE rest <> '' AND n < 16
    ),
    hits AS (
        SELECT i.rec_no, i.parent FROM items i
        LEFT JOIN branches b ON b.rec_no = i.branch
        WHERE p_mode = 'list'
          -- every branch: the items of stored branches and those of none
          AND IF(p_branch <= 0, i.branch = 0 OR b.rec_no IS NOT NULL,
                 i.branch = p_branch OR LEFT(b.path, CHAR_LENGTH(v_prefix)) = v_prefix)
          AND FIND_IN_SET(i.kind, IFNULL(p_kinds, '')) > 0
          AND NOT EXISTS (SELECT 1 FROM words w
                          WHERE w.word <> ''
                            AND LOCATE(w.word, i.search_text) = 0
                            AND (NOT p_full OR LOCATE(w.word, i.search_fqn) = 0))
        UNION ALL
        SELECT i.rec_no, i.parent FROM items i
        WHERE p_mode = 'mess'
          AND EXISTS (SELECT 1 FROM messages m
                      WHERE m.recipient = p_viewer AND m.isread = 0 AND m.sender = i.rec_no)
    ),
    shown (rec_no, parent) AS (
        SELECT rec_no, parent FROM hits
        UNION
        SELECT i.rec_no, i.parent FROM items i JOIN shown ON i.rec_no = shown.parent
    ),
    rows_shown AS (
        SELECT i.* FROM (SELECT DISTINCT rec_no FROM shown) s JOIN items i ON i.rec_no = s.rec_no
    ),
    -- The branches of the rows and every branch above them.
    lineage (rec_no, parent) AS (
        SELECT b.rec_no, b.parent FROM branches b
        WHERE b.rec_no IN (SELECT branch FROM rows_shown)
        UNION
        SELECT b.rec_no, b.parent FROM branches b JOIN lineage l ON b.rec_no = l.parent
    ),
    -- Siblings ranked among themselves: the same order as among all their
    -- siblings, as the ones left out sort somewhere in between.
    ranked AS (
        SELECT b.rec_no, b.parent,
               ROW_NUMBER() OVER (PARTITION BY b.parent ORDER BY b.orderby, b.title, b.rec_no) AS rn
        FROM branches b WHERE b.rec_no IN (SELECT rec_no FROM lineage)
    ),
    branch_order (rec_no, sortkey, depth) AS (
        SELECT rec_no, CAST(LPAD(rn, 6, '0') AS CHAR(700)), 0 FROM ranked WHERE parent = 0
        UNION ALL
        SELECT r.rec_no, CONCAT(o.sortkey, LPAD(r.rn, 6, '0')), o.depth + 1
        FROM ranked r JOIN branch_order o ON r.parent = o.rec_no
        WHERE o.depth < velmo_branch_depth_limit()
    )
    SELECT i.parent, i.rec_no, i.branch, i.kind, IFNULL(b.path, '') AS path,
           i.title, i.info1, i.info2, i.email,
           IF(p_full, i.fqn, '') AS fqn, IF(p_full, i.ip, '') AS ip,
           i.orderby, i.isadmin, i.ischat, i.isvideo, i.updated, i.image
    FROM rows_shown i
    LEFT JOIN branches b ON b.rec_no = i.branch
    LEFT JOIN branch_order o ON o.rec_no = i.branch
    ORDER BY o.sortkey IS NULL, o.sortkey, i.branch, i.orderby, i.title, i.rec_no;
END$$

-- 1 when branch p_inner is p_outer or lies (at any depth) below it: the
-- check of a move that would put p_outer below p_inner, made after
-- velmo_begin_move('branches'); so the walk takes no locks.
DROP FUNCTION IF EXISTS velmo_branch_within$$
CREATE FUNCTION velmo_branch_within(p_inner INT, p_outer INT) RETURNS TINYINT
    READS SQL DATA
BEGIN
    DECLARE up INT DEFAULT p_inner;
    DECLARE steps INT DEFAULT 0;
    WHILE up IS NOT NULL AND up <> 0 AND steps < 1000 DO
        IF up = p_outer THEN
            RETURN 1;
        END IF;
        SET steps = steps + 1;
        SELECT IFNULL(MAX(parent), 0) INTO up FROM branches WHERE rec_no = up;
    END WHILE;
    RETURN steps >= 1000;
END$$

-- Makes the stored paths below branch p_rec_no the chain of their parents
-- again after that branch moved: level by level from the top, as the update
-- trigger builds each path from its parent's. Touches the subtree only.
DROP PROCEDURE IF EXISTS velmo_fix_subtree_paths$$
CREATE PROCEDURE velmo_fix_subtree_paths(IN p_rec_no INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_level INT DEFAULT 1;
    DECLARE v_deepest INT DEFAULT 0;
    DROP TEMPORARY TABLE IF EXISTS velmo_subtree;
    CREATE TEMPORARY TABLE velmo_subtree (
        rec_no INT NOT NULL PRIMARY KEY,
        depth  INT NOT NULL,
        KEY velmo_subtree_depth (depth)
    );
    INSERT INTO velmo_subtree (rec_no, depth)
    WITH RECURSIVE below (rec_no, depth) AS (
        SELECT rec_no, 0 FROM branches WHERE rec_no = p_rec_no
        UNION ALL
        SELECT b.rec_no, below.depth + 1 FROM branches b JOIN below ON b.parent = below.rec_no
        WHERE below.depth < velmo_branch_depth_limit()
    )
    SELECT rec_no, MIN(depth) FROM below GROUP BY rec_no;
    SET v_deepest = (SELECT IFNULL(MAX(depth), 0) FROM velmo_subtree);
    WHILE v_level <= v_deepest DO
        UPDATE branches b JOIN velmo_subtree s ON s.rec_no = b.rec_no
        SET b.path = '' WHERE s.depth = v_level;
        SET v_level = v_level + 1;
    END WHILE;
    DROP TEMPORARY TABLE velmo_subtree;
END$$

DELIMITER ;
