-- SYNTAX TEST "Packages/Lua/Lua.tmLanguage"
--[[ block ]] local x = 1
-- <- comment.block.lua punctuation.definition.comment.begin.lua
--   ^^^^^ comment.block.lua
--         ^^ comment.block.lua punctuation.definition.comment.end.lua
--            ^^^^^ keyword.local.lua - comment
local function add(a, b)
--    ^^^^^^^^ meta.function.lua keyword.control.lua
--             ^^^ entity.name.function.lua
--                 ^ meta.parameter.lua variable.parameter.function.lua
--                    ^ variable.parameter.function.lua
  return a + b, "s\n", [[long]], 0x10, 1.5, nil, true -- note
--^^^^^^ keyword.control.lua
--         ^ keyword.operator.lua
--              ^ string.quoted.double.lua punctuation.definition.string.begin.lua
--                ^^ string.quoted.double.lua constant.character.escape.lua
--                     ^^^^^^^^ string.quoted.other.multiline.lua
--                               ^^^^ constant.numeric
--                                     ^^^ constant.numeric.float.lua
--                                          ^^^ constant.language.lua
--                                               ^^^^ constant.language.lua
--                                                    ^^^^^^^ comment.line.double-dash.lua
  end
--^^^ keyword.control.lua
x = 1; if x ~= nil then print(#t) end
--     ^^ keyword.control.lua
--          ^^ keyword.operator.lua
--                 ^^^^ keyword.control.lua
--                      ^^^^^ support.function.lua
--                            ^ keyword.operator.lua
--                                ^^^ keyword.control.lua
