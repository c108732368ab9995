-- Velmo directory server: the helpers the procedures and triggers share. Not
-- granted to the client. Loaded after schema.sql and before procedures.sql;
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
    RETURN IFNULL((SELECT value FROM settings WHERE name = p_name), '');
END$$

-- A setting that is a positive whole number, else p_default.
DROP FUNCTION IF EXISTS velmo_number_setting$$
CREATE FUNCTION velmo_number_setting(p_name VARCHAR(64), p_default INT) RETURNS INT
    READS SQL DATA
BEGIN
    DECLARE v VARCHAR(255) DEFAULT velmo_setting(p_name);
    RETURN IF(v REGEXP '^[0-9]{1,9}$' AND CAST(v AS INT) > 0, CAST(v AS INT), p_default);
END$$

-- The one token check of every procedure: 1 when p_pid is the password token
-- of item p_uid or a token network login handed out for it. Failed checks
-- are counted per record and client host; a host with too many of them is
-- refused for a while, the right token too, while the same record logs in
-- from anywhere else. A successful check clears that host's count.
DROP FUNCTION IF EXISTS velmo_user_ok$$
CREATE FUNCTION velmo_user_ok(p_uid INT, p_pid TEXT) RETURNS TINYINT
    MODIFIES SQL DATA
BEGIN
    DECLARE v_host VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin
        DEFAULT LEFT(SUBSTRING_INDEX(USER(), '@', -1), 255);
    DECLARE v_now DATETIME DEFAULT UTC_TIMESTAMP();
    DECLARE v_window INT DEFAULT velmo_number_setting('login_fail_window', 300);
    DECLARE ok TINYINT DEFAULT 0;
    IF p_uid IS NULL OR p_pid IS NULL OR p_pid = ''
       OR NOT EXISTS (SELECT 1 FROM items WHERE rec_no = p_uid) THEN
        RETURN 0;
    END IF;
    IF EXISTS (SELECT 1 FROM login_failures
               WHERE rec_no = p_uid AND host = v_host AND locked_until > v_now) THEN
        RETURN 0;
    END IF;
    SET ok = EXISTS (SELECT 1 FROM items WHERE rec_no = p_uid AND velmo_token_matches(pid, p_pid))
          OR EXISTS (SELECT 1 FROM network_tokens
                     WHERE rec_no = p_uid AND velmo_token_matches(token, p_pid));
    IF ok THEN
        IF EXISTS (SELECT 1 FROM login_failures WHERE rec_no = p_uid AND host = v_host) THEN
            DELETE FROM login_failures WHERE rec_no = p_uid AND host = v_host;
        END IF;
        RETURN 1;
    END IF;
    -- The same wrong token again (a client left running after a password
    -- change polls with its old one) is not another guess.
    IF EXISTS (SELECT 1 FROM login_failures
               WHERE rec_no = p_uid AND host = v_host
                 AND first_failed >= v_now - INTERVAL v_window SECOND
                 AND velmo_token_matches(last_token, p_pid)) THEN
        RETURN 0;
    END IF;
    -- A count older than the window starts again; the assignments read the
    -- row's old first_failed, and locked_until the new count.
    INSERT INTO login_failures (rec_no, host, failures, first_failed, last_token)
    VALUES (p_uid, v_host, 1, v_now, velmo_token_store(p_pid))
    ON DUPLICATE KEY UPDATE
        last_token = velmo_token_store(p_pid),
        failures = IF(first_failed < v_now - INTERVAL v_window SECOND, 1, failures + 1),
        first_failed = IF(failures = 1, v_now, first_failed),
        locked_until = IF(failures >= velmo_number_setting('login_fail_limit', 10),
                          v_now + INTERVAL velmo_number_setting('login_lock_seconds', 300) SECOND,
                          NULL);
    RETURN 0;
END$$

DROP FUNCTION IF EXISTS velmo_is_admin$$
CREATE FUNCTION velmo_is_admin(p_uid INT) RETURNS TINYINT
    READS SQL DATA
BEGIN
    RETURN EXISTS (SELECT 1 FROM items WHERE rec_no = p_uid AND isadmin = 1);
END$$

DROP FUNCTION IF EXISTS velmo_admin_ok$$
CREATE FUNCTION velmo_admin_ok(p_uid INT, p_pid TEXT) RETURNS TINYINT
    MODIFIES SQL DATA
BEGIN
    RETURN velmo_user_ok(p_uid, p_pid) AND velmo_is_admin(p_uid);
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

-- 1 when item p_inner is p_outer or lies (at any depth) inside it.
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
        SET up = (SELECT parent FROM items WHERE rec_no = up), steps = steps + 1;
    END WHILE;
    -- A chain that never ends is treated as containing everything.
    RETURN steps >= 1000;
END$$

-- The branch a new or moved item goes to: the one asked for when it exists
-- (0 = no branch), else the branch of the administrator doing it.
DROP FUNCTION IF EXISTS velmo_target_branch$$
CREATE FUNCTION velmo_target_branch(p_branch INT, p_uid INT) RETURNS INT
    READS SQL DATA
BEGIN
    IF p_branch = 0 OR EXISTS (SELECT 1 FROM branches WHERE rec_no = p_branch) THEN
        RETURN p_branch;
    END IF;
    RETURN IFNULL((SELECT branch FROM items WHERE rec_no = p_uid), 0);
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

-- Makes every stored branch path the chain of its parents again. The update
-- trigger computes the path; this only touches the rows that are off, level by
-- level, until nothing changes.
DROP PROCEDURE IF EXISTS velmo_fix_paths$$
CREATE PROCEDURE velmo_fix_paths()
    MODIFIES SQL DATA
BEGIN
    DECLARE rounds INT DEFAULT 0;
    DECLARE changed INT DEFAULT 1;
    UPDATE branches SET path = '' WHERE parent = 0 AND path <> CONCAT(rec_no, '.');
    WHILE changed > 0 AND rounds < velmo_branch_depth_limit() DO
        UPDATE branches c JOIN branches p ON p.rec_no = c.parent
        SET c.path = ''
        WHERE c.path <> CONCAT(p.path, c.rec_no, '.');
        SET changed = ROW_COUNT(), rounds = rounds + 1;
    END WHILE;
END$$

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
DROP PROCEDURE IF EXISTS velmo_list$$
CREATE PROCEDURE velmo_list(p_mode VARCHAR(8), p_full TINYINT, p_viewer INT,
                            p_branch INT, p_search TEXT, p_kinds TEXT)
    READS SQL DATA
BEGIN
    -- Cut before anything else: the cost of a search must not grow with
    -- what a caller sends.
    DECLARE v_search VARCHAR(300) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin
        DEFAULT TRIM(velmo_search_text(LEFT(IFNULL(p_search, ''), 255)));
    IF v_search <> '' THEN
        SET p_branch = -1;
    END IF;
    WITH RECURSIVE
    words (n, word, rest) AS (
        SELECT 0, CAST('' AS CHAR(300) CHARACTER SET utf8mb4) COLLATE utf8mb4_bin,
               CAST(CONCAT(v_search, ' ') AS CHAR(300) CHARACTER SET utf8mb4) COLLATE utf8mb4_bin
        UNION ALL
        SELECT n + 1, SUBSTRING_INDEX(rest, ' ', 1), LTRIM(SUBSTRING(rest, LOCATE(' ', rest) + 1))
        FROM words WHERE rest <> '' AND n < 16
    ),
    sub (rec_no, depth) AS (
        SELECT GREATEST(IFNULL(p_branch, 0), 0), 0
        UNION ALL
        SELECT b.rec_no, sub.depth + 1 FROM branches b JOIN sub ON b.parent = sub.rec_no
        WHERE sub.depth < velmo_branch_depth_limit()
    ),
    hits AS (
        SELECT i.rec_no, i.parent FROM items i
        WHERE (p_mode = 'list'
               AND i.branch IN (SELECT rec_no FROM sub)
               AND FIND_IN_SET(i.kind, IFNULL(p_kinds, '')) > 0
               AND NOT EXISTS (SELECT 1 FROM words w
                               WHERE w.word <> ''
                                 AND LOCATE(w.word, i.search_text) = 0
                                 AND (NOT p_full OR LOCATE(w.word, i.search_fqn) = 0)))
           OR (p_mode = 'mess'
               AND EXISTS (SELECT 1 FROM messages m
                           WHERE m.recipient = p_viewer AND m.isread = 0
                             AND m.sender = i.rec_no))
    ),
    shown (rec_no, parent) AS (
        SELECT rec_no, parent FROM hits
        UNION
        SELECT i.rec_no, i.parent FROM items i JOIN shown ON i.rec_no = shown.parent
    ),
    ranked AS (
        SELECT rec_no, parent,
               ROW_NUMBER() OVER (PARTITION BY parent ORDER BY orderby, title, rec_no) AS rn
        FROM branches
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
    FROM (SELECT DISTINCT rec_no FROM shown) s
    JOIN items i ON i.rec_no = s.rec_no
    LEFT JOIN branches b ON b.rec_no = i.branch
    LEFT JOIN branch_order o ON o.rec_no = i.branch
    ORDER BY o.sortkey IS NULL, o.sortkey, i.branch, i.orderby, i.title, i.rec_no;
END$$

DELIMITER ;
