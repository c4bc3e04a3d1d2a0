-- SYNTAX TEST "Packages/G/sql.tmLanguage"
SELECT name, COUNT(*) AS n FROM users WHERE id = 42 AND name LIKE 'a%';
-- <- keyword.other.DML
--           ^^^^^ support.function.aggregate
--                    ^^ keyword.other.alias
--                         ^^^^ keyword.other.DML
--                                               ^^ constant.numeric
--                                                  ^^^ keyword.other.DML
--                                                                ^^^^ string.quoted.single
CREATE TABLE t (id integer NOT NULL, note varchar(20)); -- trailing
-- <- meta.create keyword.other.create
--     ^^^^^ keyword.other
--                 ^^^^^^^ storage.type
--                         ^^^ keyword.other.DDL
--                                                      ^^ comment.line.double-dash
/* block */ INSERT INTO t VALUES (1, "quoted");
-- <- comment.block punctuation.definition.comment
--          ^^^^^^ keyword.other.DML
--                                   ^^^^^^^^ string.quoted.double
