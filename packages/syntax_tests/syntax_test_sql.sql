-- SYNTAX TEST "Packages/SQL/SQL.tmLanguage"

SELECT id, 'text', 42 FROM users WHERE name LIKE 'a%' AND x = 1.5; /* block */
-- <- keyword.other.DML.sql
--         ^^^^^^ string.quoted.single.sql
--                 ^^ constant.numeric.sql
--                    ^^^^ keyword.other.DML.sql
--                               ^^^^^ keyword.other.DML.sql
--                                               ^^^^ string.quoted.single.sql
--                                                          ^ keyword.operator.comparison.sql
--                                                                 ^^^^^^^^^^^ comment.block

CREATE TABLE t (id INTEGER PRIMARY KEY, v VARCHAR(10) NOT NULL); -- why
-- <- meta.create.sql keyword.other.create.sql
--     ^^^^^ meta.create.sql keyword.other.sql
--           ^ meta.create.sql entity.name.function.sql
--                 ^^^^^^^ storage.type.sql
--                         ^^^^^^^^^^^ storage.modifier.sql
--                                        ^^^^^^^ storage.type.sql
--                                                ^^ constant.numeric.sql
--                                                               ^^^^^^ comment.line.double-dash.sql

select count(*) from t;
-- <- keyword.other.DML.sql
--     ^^^^^ support.function.aggregate.sql
--           ^ keyword.operator.star.sql
--              ^^^^ keyword.other.DML.sql
