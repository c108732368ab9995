#pragma once

// The small directory the tests of the procedures start from, the same for
// every test case: a few people, a room with a desk in it, two branch trees.

#include <QString>

namespace SeedDirectory {

inline const QString kWrongToken = QStringLiteral("0123456789abcdef0123456789abcdef");

// Record numbers of the seeded directory.
enum : int {
    Admin = 1,  // administrator, branch 12
    Petr = 2,   // user, branch 13
    Anna = 3,   // user, branch 11
    Room = 4,   // room in branch 11, holds Desk
    Desk = 5,   // nested in Room, title full of SQL metacharacters
    Store = 6,  // branch 20
    Keeper = 7, // branch 20, no password
};

// Branches: 10 head office (top) > 12 IT (orderby 1) > 13 development,
//           10 head office > 11 accounts (orderby 2), 20 warehouse (top).
// Kinds: 1 person, 2 place, 3 equipment (Desk), 4 archive (used by nobody).
inline const char *const kSeed = R"SQL(
SET NAMES utf8mb4;
DELETE FROM messages; DELETE FROM files; DELETE FROM items; DELETE FROM kinds;
DELETE FROM branches; DELETE FROM branch_ids;
ALTER TABLE items AUTO_INCREMENT = 1; ALTER TABLE kinds AUTO_INCREMENT = 1;
ALTER TABLE messages AUTO_INCREMENT = 1;
UPDATE settings SET value = '1' WHERE name = 'network_login';
INSERT INTO branches (rec_no, parent, title, orderby) VALUES
  (10, 0, 'Центральный офис', 0), (11, 10, 'Бухгалтерия', 2), (12, 10, 'ИТ-отдел', 1),
  (13, 12, 'Разработка', 0), (20, 0, 'Склад', 5);
INSERT INTO kinds (rec_no, name, isshow, iscommunicate, image) VALUES
  (1, 'Сотрудник', 1, 1, 'icon-person-bytes-0123456789'), (2, 'Помещение', 1, 0, NULL),
  (3, 'Оборудование', 0, 0, NULL), (4, 'Архив', 0, 0, NULL);
INSERT INTO items (rec_no, parent, branch, kind, title, info1, info2, email, fqn, orderby,
                   isadmin, ischat, pid, image) VALUES
  (1, 0, 12, 1, 'Админ Главный', 'Администратор', '101', 'admin@velmo.test',
   '\\\\TEST\\admin', 0, 1, 1, MD5('1pw'), 'admin-picture'),
  (2, 0, 13, 1, 'Пётр Сидоров', 'Программист', '102', 'petr@velmo.test',
   '\\\\TEST\\petr', 0, 0, 1, MD5('2pw'), NULL),
  (3, 0, 11, 1, 'Анна Кузнецова', 'Бухгалтер', '103', 'anna@velmo.test', '', 0, 0, 1,
   MD5('3pw'), NULL),
  (4, 0, 11, 2, 'Комната 101', '', 'ROOM-101', '', '', 1, 0, 0, '', NULL),
  (5, 4, 11, 3, 'Стол 50%_off \\ O''Neil', '', '', '', '', 0, 0, 0, '', NULL),
  (6, 0, 20, 2, 'Склад №1', '', '', '', '', 0, 0, 0, '', NULL),
  (7, 0, 20, 1, 'Кладовщик', '', '', '', '\\\\TEST\\keeper', 0, 0, 1, '', NULL);
)SQL";

} // namespace SeedDirectory
