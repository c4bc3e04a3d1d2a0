-- SYNTAX TEST "Packages/G/lua.tmLanguage"
local function add(a, b) return a + b end
-- <- keyword.local
--    ^^^^^^^^ meta.function keyword.control
--             ^^^ entity.name.function
--                 ^ variable.parameter.function
--                       ^^^^^^ keyword.control
--                                    ^^^ keyword.control
local t = { x = 1.5, ["k"] = "v", [[long]] }
--              ^^^ constant.numeric
--                    ^^^ string.quoted.double
--                                ^^^^^^^^ string.quoted.other.multiline
for i = 1, #t do print(i, nil, true) end
-- <- keyword.control
--         ^ keyword.operator
--               ^^^^^ support.function
--                        ^^^ constant.language
--                             ^^^^ constant.language
if x ~= 0 and not y then x = x .. 's' end -- trailing
--   ^^ keyword.operator
--        ^^^ keyword.operator
--                             ^^ keyword.operator
--                                ^^^ string.quoted.single
--                                        ^^ comment.line.double-dash punctuation.definition.comment
