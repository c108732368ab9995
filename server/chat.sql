-- Velmo directory server: the chat's procedures (messages and their files).
-- Loaded after procedures.sql, whose rules every routine here keeps too: the
-- login checked first, a refusal raised with a short Russian text, one
-- transaction rolled back whole on any error, and no lock left behind.
-- Reloadable: each routine is dropped first.

-- Routines keep the character set and SQL mode they were created with.
SET NAMES utf8mb4 COLLATE utf8mb4_uca1400_as_ci;
SET SESSION sql_mode = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

DELIMITER $$

-- ---------------------------------------------------------------------------
-- Chat

-- The unread counts. Nobody logged in has none; a token given is checked.
DROP PROCEDURE IF EXISTS chat_count$$
CREATE PROCEDURE chat_count(IN p_uid INT, IN p_pid TEXT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_in TINYINT DEFAULT velmo_logged_in(p_uid, p_pid);
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    IF v_in THEN
        CALL velmo_require_user(p_uid, p_pid);
    END IF;
    SELECT sender, COUNT(*) AS cnt FROM messages
    WHERE v_in AND recipient = p_uid AND isread = 0
    GROUP BY sender ORDER BY sender;
    COMMIT;
END$$

-- The conversation of uid and sid, both directions, since p_dt less ten
-- minutes (p_dt is the client's clock; the margin absorbs clock skew), oldest
-- first. What sid sent to uid among the returned messages counts as read
-- afterwards, and nothing else: the marks go by primary key, one row at a
-- time in key order, on rows read from the same snapshot as the answer, so
-- concurrent fetches and sends never wait on each other in a cycle.
DROP PROCEDURE IF EXISTS chat_get$$
CREATE PROCEDURE chat_get(IN p_uid INT, IN p_pid TEXT, IN p_sid INT, IN p_dt DATETIME)
    MODIFIES SQL DATA
BEGIN
    DECLARE done TINYINT DEFAULT 0;
    DECLARE v_rec INT;
    DECLARE unread CURSOR FOR
        SELECT rec_no FROM messages
        WHERE sender = p_sid AND recipient = p_uid AND isread = 0
          AND (p_dt IS NULL OR dt >= p_dt - INTERVAL 10 MINUTE)
        ORDER BY rec_no;
    DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_user(p_uid, p_pid);
    SET TRANSACTION ISOLATION LEVEL REPEATABLE READ;
    START TRANSACTION WITH CONSISTENT SNAPSHOT;
    SELECT rec_no, sender, fn, anytext, dt, fsize FROM messages
    WHERE ((sender = p_uid AND recipient = p_sid) OR (sender = p_sid AND recipient = p_uid))
      AND (p_dt IS NULL OR dt >= p_dt - INTERVAL 10 MINUTE)
    ORDER BY dt, rec_no;
    OPEN unread;
    mark: LOOP
        FETCH unread INTO v_rec;
        IF done THEN
            LEAVE mark;
        END IF;
        UPDATE messages SET isread = 1 WHERE rec_no = v_rec AND isread = 0;
    END LOOP;
    CLOSE unread;
    COMMIT;
END$$

-- A new message uid -> rid (p_recno < 0), or a new text for an own text
-- message p_recno of that conversation. A file message must name a file that
-- uid posted; its size is the stored one.
DROP PROCEDURE IF EXISTS chat_send$$
CREATE PROCEDURE chat_send(IN p_uid INT, IN p_pid TEXT, IN p_rid INT, IN p_anytext MEDIUMTEXT,
                           IN p_fn TEXT, IN p_fsize INT, IN p_recno INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_fn VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin DEFAULT CONVERT(LEFT(IFNULL(p_fn, ''), 64) USING ascii);
    DECLARE v_size INT DEFAULT NULL;
    DECLARE v_text_max INT DEFAULT velmo_number_setting('chat_text_max_chars', 20000);
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_user(p_uid, p_pid);
    IF NOT EXISTS (SELECT 1 FROM items WHERE rec_no = p_rid) THEN
        CALL velmo_refuse('Получатель не найден');
    END IF;
    IF CHAR_LENGTH(IFNULL(p_anytext, '')) > v_text_max THEN
        CALL velmo_refuse(CONCAT('Сообщение длиннее ', v_text_max, ' знаков'));
    END IF;
    IF IFNULL(p_recno, -1) < 0 THEN
        IF v_fn <> '' THEN
            SET v_size = (SELECT fsize FROM files WHERE fn = v_fn AND owner = p_uid);
            IF v_size IS NULL THEN
                CALL velmo_refuse('Файл не найден');
            END IF;
        ELSEIF IFNULL(p_anytext, '') = '' THEN
            CALL velmo_refuse('Пустое сообщение');
        END IF;
        INSERT INTO messages (sender, recipient, anytext, fn, fsize, dt)
        VALUES (p_uid, p_rid, IFNULL(p_anytext, ''), v_fn, IFNULL(v_size, 0), NOW());
    ELSE
        IF IFNULL(p_anytext, '') = '' THEN
            CALL velmo_refuse('Пустое сообщение');
        END IF;
        IF NOT EXISTS (SELECT 1 FROM messages
                       WHERE rec_no = p_recno AND sender = p_uid AND recipient = p_rid
                         AND fn = '') THEN
            CALL velmo_refuse('Сообщение не найдено');
        END IF;
        UPDATE messages SET anytext = p_anytext WHERE rec_no = p_recno;
    END IF;
    COMMIT;
END$$

-- Deletes an own message of the conversation with rid, and its file when no
-- other message names it.
DROP PROCEDURE IF EXISTS chat_delete$$
CREATE PROCEDURE chat_delete(IN p_uid INT, IN p_pid TEXT, IN p_rid INT, IN p_rec INT)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_fn VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin DEFAULT NULL;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_user(p_uid, p_pid);
    CALL velmo_begin();
    SET v_fn = (SELECT fn FROM messages
                WHERE rec_no = p_rec AND sender = p_uid AND recipient = p_rid FOR UPDATE);
    IF v_fn IS NULL THEN
        CALL velmo_refuse('Сообщение не найдено');
    END IF;
    DELETE FROM messages WHERE rec_no = p_rec;
    IF v_fn <> '' AND NOT EXISTS (SELECT 1 FROM messages WHERE fn = v_fn) THEN
        DELETE FROM files WHERE fn = v_fn;
    END IF;
    COMMIT;
END$$

DROP PROCEDURE IF EXISTS file_post$$
CREATE PROCEDURE file_post(IN p_uid INT, IN p_pid TEXT, IN p_fileblob LONGBLOB)
    MODIFIES SQL DATA
BEGIN
    DECLARE v_fn CHAR(32) DEFAULT LOWER(HEX(RANDOM_BYTES(16)));
    DECLARE v_max INT DEFAULT velmo_number_setting('chat_file_max_bytes', 10485759);
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    CALL velmo_require_user(p_uid, p_pid);
    IF IFNULL(LENGTH(p_fileblob), 0) = 0 THEN
        CALL velmo_refuse('Пустой файл');
    END IF;
    IF LENGTH(p_fileblob) > v_max THEN
        CALL velmo_refuse(CONCAT('Файл больше ', velmo_size_text(v_max)));
    END IF;
    -- uploads never announced in a chat would otherwise pile up; a cleanup
    -- that loses a race waits for the next upload
    BEGIN
        DECLARE CONTINUE HANDLER FOR 1213, 1205 ROLLBACK;
        CALL velmo_drop_unused_files();
    END;
    INSERT INTO files (fn, owner, fsize, data) VALUES (v_fn, p_uid, LENGTH(p_fileblob), p_fileblob);
    SELECT v_fn AS fn;
    COMMIT;
END$$

-- The random name is the right to read the file.
DROP PROCEDURE IF EXISTS file_get$$
CREATE PROCEDURE file_get(IN p_fn TEXT)
    READS SQL DATA
BEGIN
    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN ROLLBACK; RESIGNAL; END;
    CALL velmo_guard();
    SELECT data FROM files
    WHERE CHAR_LENGTH(IFNULL(p_fn, '')) = 32
      AND fn = CONVERT(p_fn USING ascii) COLLATE ascii_bin;
    COMMIT;
END$$

DELIMITER ;
