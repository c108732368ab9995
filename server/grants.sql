-- Rights of the client's database account. The loader replaces @DB@ with the
-- database name and @CLIENT@ with the account ('user'@'host') it created.
-- The client gets nothing but the procedures it calls and the columns that the
-- branch editor and the branch tree write with plain statements; the tables
-- themselves stay unreadable.

-- Double quotes below enclose text, whatever the server's default mode.
SET SESSION sql_mode = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

GRANT EXECUTE ON PROCEDURE `@DB@`.auth TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.auth_getid TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.auth_network TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.auth_setpassword TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.branches_movebranch TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.branches_remove TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.branches_select TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.chat_count TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.chat_delete TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.chat_get TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.chat_send TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.file_get TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.file_post TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.kinds_add TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.kinds_delete TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.kinds_edit TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.kinds_list TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.list_add TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.list_addedit TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.list_edit TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.list_editadv TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.list_editimage TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.list_moveitem TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.list_remove TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.list_select_mess TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.list_select_nosearch TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.list_select_search TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.list_selectone TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.scancode_search TO @CLIENT@;
GRANT EXECUTE ON PROCEDURE `@DB@`.session_end TO @CLIENT@;

-- Branch editor: INSERT of a new branch and UPDATE of its texts; branch tree:
-- UPDATE of path (rebuilt by a trigger whatever is written). Both UPDATEs
-- find their row by rec_no, which needs SELECT on that column. These
-- statements carry no login: whoever holds the account can add branches and
-- change their texts and rights lists, never move, renumber or delete one
-- (the triggers keep the number and the path their own).
GRANT INSERT (`parent`, `title`, `info1`, `info2`, `orderby`, `allow_read`, `allow_edit`),
      UPDATE (`title`, `info1`, `info2`, `orderby`, `allow_read`, `allow_edit`, `path`),
      SELECT (`rec_no`)
    ON `@DB@`.`branches` TO @CLIENT@;

-- No call may hold a server thread for long, whatever it is sent: the
-- procedures bound their own work, and this ends any statement that still
-- runs on. A session can lift it for itself (SET max_statement_time), so it
-- guards against runaway work, not against a client set on it.
ALTER USER @CLIENT@ WITH MAX_STATEMENT_TIME 10;

-- Every client shares this account, so one client that opens connections
-- without end could otherwise take every connection the server has, the
-- administrator's included. The account gets all but 10 of the server's
-- connections as set when this file is loaded; see the README for sizing.
EXECUTE IMMEDIATE CONCAT("ALTER USER @CLIENT@ WITH MAX_USER_CONNECTIONS ",
                         GREATEST(@@GLOBAL.max_connections - 10, 1));
