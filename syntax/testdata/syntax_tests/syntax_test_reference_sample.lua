-- SYNTAX TEST "Packages/G/lua.tmLanguage"
-- A small Lua module written for the lexer's differential test (part of this project).
-- <- punctuation.definition.comment.lua
--^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ comment.line.double-dash.lua
--[[ A long comment
-- <- punctuation.definition.comment.begin.lua
--  ^^^^^^^^^^^^^^^ comment.block.lua
     over several lines ]]
-- <- comment.block.lua
--                      ^^ punctuation.definition.comment.end.lua
--[==[ with a level: ]] does not end it ]==]
-- <- punctuation.definition.comment.begin.lua
--    ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^ comment.block.lua
--                                      ^^^^ punctuation.definition.comment.end.lua

local M = {}
-- <- keyword.local.lua
--   ^ source.lua
--    ^ variable.other.lua
--     ^ source.lua
--      ^ keyword.operator.lua
--       ^^^ source.lua
local insert, concat = table.insert, table.concat
-- <- keyword.local.lua
--   ^ source.lua
--    ^^^^^^ variable.other.lua
--          ^^ source.lua
--            ^^^^^^ variable.other.lua
--                  ^ source.lua
--                   ^ keyword.operator.lua
--                    ^ source.lua
--                     ^^^^^^^^^^^^ support.function.library.lua
--                                 ^^ source.lua
--                                   ^^^^^^^^^^^^ support.function.library.lua

M.version = "1.0"
-- <- variable.other.lua
--^^^^^^^ entity.other.attribute.lua
--       ^ source.lua
--        ^ keyword.operator.lua
--         ^ source.lua
--          ^ punctuation.definition.string.begin.lua
--           ^^^ string.quoted.double.lua
--              ^ punctuation.definition.string.end.lua
M.pi = 3.14159
-- <- variable.other.lua
--^^ entity.other.attribute.lua
--  ^ source.lua
--   ^ keyword.operator.lua
--    ^ source.lua
--     ^^^^^^^ constant.numeric.float.lua
M.hex = 0x1F
-- <- variable.other.lua
--^^^ entity.other.attribute.lua
--   ^ source.lua
--    ^ keyword.operator.lua
--     ^ source.lua
--      ^^^^ constant.numeric.float.hexadecimal.lua
M.exp = 1e-10
-- <- variable.other.lua
--^^^ entity.other.attribute.lua
--   ^ source.lua
--    ^ keyword.operator.lua
--     ^ source.lua
--      ^^^^^ constant.numeric.float.lua
M.flags = { enabled = true, verbose = false, level = nil }
-- <- variable.other.lua
--^^^^^ entity.other.attribute.lua
--     ^ source.lua
--      ^ keyword.operator.lua
--       ^^^ source.lua
--          ^^^^^^^ variable.other.lua
--                 ^ source.lua
--                  ^ keyword.operator.lua
--                   ^ source.lua
--                    ^^^^ constant.language.lua
--                        ^^ source.lua
--                          ^^^^^^^ variable.other.lua
--                                 ^ source.lua
--                                  ^ keyword.operator.lua
--                                   ^ source.lua
--                                    ^^^^^ constant.language.lua
--                                         ^^ source.lua
--                                           ^^^^^ variable.other.lua
--                                                ^ source.lua
--                                                 ^ keyword.operator.lua
--                                                  ^ source.lua
--                                                   ^^^ constant.language.lua
--                                                      ^^ source.lua

local long = [[
-- <- keyword.local.lua
--   ^ source.lua
--    ^^^^ variable.other.lua
--        ^ source.lua
--         ^ keyword.operator.lua
--          ^ source.lua
--           ^^ punctuation.definition.string.begin.lua
multi-line string with "quotes" and 'apostrophes'
]]
local leveled = [=[ contains ]] inside ]=]
-- <- keyword.local.lua
--   ^ source.lua
--    ^^^^^^^ variable.other.lua
--           ^ source.lua
--            ^ keyword.operator.lua
--             ^ source.lua
--              ^^^ punctuation.definition.string.begin.lua
--                 ^^^^^^^^^^^^^^^^^^^^ string.quoted.other.multiline.lua
--                                     ^^^ punctuation.definition.string.end.lua

local function escape(s)
-- <- keyword.local.lua
--   ^ meta.function.lua
--    ^^^^^^^^ keyword.control.lua
--            ^ meta.function.lua
--             ^^^^^^ entity.name.function.lua
--                   ^ punctuation.definition.parameters.begin.lua
--                    ^ variable.parameter.function.lua
--                     ^ punctuation.definition.parameters.finish.lua
  return (s:gsub("[%c\"\\]", function(c)
-- <- source.lua
--^^^^^^ keyword.control.lua
--      ^^ source.lua
--        ^ entity.name.class.lua
--         ^ source.lua
--          ^^^^ support.function.any-method.lua
--              ^ source.lua
--               ^ punctuation.definition.string.begin.lua
--                ^^^ string.quoted.double.lua
--                   ^^ constant.character.escape.lua
--                     ^^ constant.character.escape.lua
--                       ^ string.quoted.double.lua
--                        ^ punctuation.definition.string.end.lua
--                         ^^ source.lua
--                           ^^^^^^^^ keyword.control.lua
--                                   ^ punctuation.definition.parameters.begin.lua
--                                    ^ variable.parameter.function.lua
--                                     ^ punctuation.definition.parameters.finish.lua
    if c == "\n" then return "\\n" end
-- <- source.lua
--  ^^ keyword.control.lua
--    ^ source.lua
--     ^ variable.other.lua
--      ^ source.lua
--       ^^ keyword.operator.lua
--         ^ source.lua
--          ^ punctuation.definition.string.begin.lua
--           ^^ constant.character.escape.lua
--             ^^ punctuation.definition.string.end.lua
--               ^^^^ keyword.control.lua
--                   ^ source.lua
--                    ^^^^^^ keyword.control.lua
--                          ^ source.lua
--                           ^ punctuation.definition.string.begin.lua
--                            ^^ constant.character.escape.lua
--                              ^ string.quoted.double.lua
--                               ^^ punctuation.definition.string.end.lua
--                                 ^^^ keyword.control.lua
    return string.format("\\%03d", c:byte())
-- <- source.lua
--  ^^^^^^ keyword.control.lua
--        ^ source.lua
--         ^^^^^^^^^^^^^ support.function.library.lua
--                      ^ source.lua
--                       ^ punctuation.definition.string.begin.lua
--                        ^^ constant.character.escape.lua
--                          ^^^^ string.quoted.double.lua
--                              ^ punctuation.definition.string.end.lua
--                               ^^ source.lua
--                                 ^ entity.name.class.lua
--                                  ^ source.lua
--                                   ^^^^ support.function.any-method.lua
--                                       ^^^ source.lua
  end))
-- <- source.lua
--^^^ keyword.control.lua
--   ^^ source.lua
end

function M.join(list, sep)
-- <- keyword.control.lua
--      ^ meta.function.lua
--       ^ entity.name.function.lua
--        ^ meta.function.lua
--         ^^^^ entity.name.function.lua
--             ^ punctuation.definition.parameters.begin.lua
--              ^^^^ variable.parameter.function.lua
--                  ^ punctuation.separator.arguments.lua
--                   ^ meta.parameter.lua
--                    ^^^ variable.parameter.function.lua
--                       ^ punctuation.definition.parameters.finish.lua
  sep = sep or ", "
-- <- source.lua
--^^^ variable.other.lua
--   ^ source.lua
--    ^ keyword.operator.lua
--     ^ source.lua
--      ^^^ variable.other.lua
--         ^ source.lua
--          ^^ keyword.operator.logical.lua
--            ^ source.lua
--             ^ punctuation.definition.string.begin.lua
--              ^^ string.quoted.double.lua
--                ^ punctuation.definition.string.end.lua
  local out = {}
-- <- source.lua
--^^^^^ keyword.local.lua
--     ^ source.lua
--      ^^^ variable.other.lua
--         ^ source.lua
--          ^ keyword.operator.lua
--           ^^^ source.lua
  for i, v in ipairs(list) do
-- <- source.lua
--^^^ keyword.control.lua
--   ^ source.lua
--    ^ variable.other.lua
--     ^^ source.lua
--       ^ variable.other.lua
--        ^ source.lua
--         ^^ keyword.control.lua
--           ^ source.lua
--            ^^^^^^ support.function.lua
--                  ^ source.lua
--                   ^^^^ variable.other.lua
--                       ^^ source.lua
--                         ^^ keyword.control.lua
    out[#out + 1] = tostring(v)
-- <- source.lua
--  ^^^ variable.other.lua
--     ^ source.lua
--      ^ keyword.operator.lua
--       ^^^ variable.other.lua
--          ^ source.lua
--           ^ keyword.operator.lua
--            ^ source.lua
--             ^ constant.numeric.float.lua
--              ^^ source.lua
--                ^ keyword.operator.lua
--                 ^ source.lua
--                  ^^^^^^^^ support.function.lua
--                          ^ source.lua
--                           ^ variable.other.lua
--                            ^ source.lua
  end
-- <- source.lua
--^^^ keyword.control.lua
  return concat(out, sep)
-- <- source.lua
--^^^^^^ keyword.control.lua
--      ^ source.lua
--       ^^^^^^ support.function.any-method.lua
--             ^ source.lua
--              ^^^ variable.other.lua
--                 ^^ source.lua
--                   ^^^ variable.other.lua
--                      ^ source.lua
end

function M:count(t)
-- <- keyword.control.lua
--      ^ meta.function.lua
--       ^ entity.name.class.lua
--        ^ meta.function.lua
--         ^^^^^ entity.name.function.lua
--              ^ punctuation.definition.parameters.begin.lua
--               ^ variable.parameter.function.lua
--                ^ punctuation.definition.parameters.finish.lua
  local n = 0
-- <- source.lua
--^^^^^ keyword.local.lua
--     ^ source.lua
--      ^ variable.other.lua
--       ^ source.lua
--        ^ keyword.operator.lua
--         ^ source.lua
--          ^ constant.numeric.float.lua
  for _ in pairs(t) do n = n + 1 end
-- <- source.lua
--^^^ keyword.control.lua
--   ^ source.lua
--    ^ variable.other.lua
--     ^ source.lua
--      ^^ keyword.control.lua
--        ^ source.lua
--         ^^^^^ support.function.lua
--              ^ source.lua
--               ^ variable.other.lua
--                ^^ source.lua
--                  ^^ keyword.control.lua
--                    ^ source.lua
--                     ^ variable.other.lua
--                      ^ source.lua
--                       ^ keyword.operator.lua
--                        ^ source.lua
--                         ^ variable.other.lua
--                          ^ source.lua
--                           ^ keyword.operator.lua
--                            ^ source.lua
--                             ^ constant.numeric.float.lua
--                              ^ source.lua
--                               ^^^ keyword.control.lua
  return n
-- <- source.lua
--^^^^^^ keyword.control.lua
--      ^ source.lua
--       ^ variable.other.lua
end

local Point = setmetatable({}, {
-- <- keyword.local.lua
--   ^ source.lua
--    ^^^^^ variable.other.lua
--         ^ source.lua
--          ^ keyword.operator.lua
--           ^ source.lua
--            ^^^^^^^^^^^^ support.function.lua
--                        ^^^^^^ source.lua
  __call = function(cls, x, y)
-- <- source.lua
--^^^^^^ entity.name.function.lua
--      ^ source.lua
--       ^ keyword.operator.lua
--        ^ source.lua
--         ^^^^^^^^ keyword.control.lua
--                 ^ punctuation.definition.parameters.begin.lua
--                  ^^^ variable.parameter.function.lua
--                     ^ punctuation.separator.arguments.lua
--                      ^ meta.parameter.lua
--                       ^ variable.parameter.function.lua
--                        ^ punctuation.separator.arguments.lua
--                         ^ meta.parameter.lua
--                          ^ variable.parameter.function.lua
--                           ^ punctuation.definition.parameters.finish.lua
    return setmetatable({ x = x or 0, y = y or 0 }, cls)
-- <- source.lua
--  ^^^^^^ keyword.control.lua
--        ^ source.lua
--         ^^^^^^^^^^^^ support.function.lua
--                     ^^^ source.lua
--                        ^ variable.other.lua
--                         ^ source.lua
--                          ^ keyword.operator.lua
--                           ^ source.lua
--                            ^ variable.other.lua
--                             ^ source.lua
--                              ^^ keyword.operator.logical.lua
--                                ^ source.lua
--                                 ^ constant.numeric.float.lua
--                                  ^^ source.lua
--                                    ^ variable.other.lua
--                                     ^ source.lua
--                                      ^ keyword.operator.lua
--                                       ^ source.lua
--                                        ^ variable.other.lua
--                                         ^ source.lua
--                                          ^^ keyword.operator.logical.lua
--                                            ^ source.lua
--                                             ^ constant.numeric.float.lua
--                                              ^^^^ source.lua
--                                                  ^^^ variable.other.lua
--                                                     ^ source.lua
  end,
-- <- source.lua
--^^^ keyword.control.lua
--   ^ source.lua
})
Point.__index = Point
-- <- variable.other.lua
--   ^ source.lua
--    ^^^^^^^ entity.other.attribute.lua
--           ^ source.lua
--            ^ keyword.operator.lua
--             ^ source.lua
--              ^^^^^ variable.other.lua
Point.__add = function(a, b) return Point(a.x + b.x, a.y + b.y) end
-- <- variable.other.lua
--   ^ source.lua
--    ^^^^^ entity.name.function.lua
--         ^ source.lua
--          ^ keyword.operator.lua
--           ^ source.lua
--            ^^^^^^^^ keyword.control.lua
--                    ^ punctuation.definition.parameters.begin.lua
--                     ^ variable.parameter.function.lua
--                      ^ punctuation.separator.arguments.lua
--                       ^ meta.parameter.lua
--                        ^ variable.parameter.function.lua
--                         ^ punctuation.definition.parameters.finish.lua
--                          ^ source.lua
--                           ^^^^^^ keyword.control.lua
--                                 ^ source.lua
--                                  ^^^^^ support.function.any-method.lua
--                                       ^ source.lua
--                                        ^ variable.other.lua
--                                         ^ source.lua
--                                          ^ entity.other.attribute.lua
--                                           ^ source.lua
--                                            ^ keyword.operator.lua
--                                             ^ source.lua
--                                              ^ variable.other.lua
--                                               ^ source.lua
--                                                ^ entity.other.attribute.lua
--                                                 ^^ source.lua
--                                                   ^ variable.other.lua
--                                                    ^ source.lua
--                                                     ^ entity.other.attribute.lua
--                                                      ^ source.lua
--                                                       ^ keyword.operator.lua
--                                                        ^ source.lua
--                                                         ^ variable.other.lua
--                                                          ^ source.lua
--                                                           ^ entity.other.attribute.lua
--                                                            ^^ source.lua
--                                                              ^^^ keyword.control.lua

function Point:length()
-- <- keyword.control.lua
--      ^ meta.function.lua
--       ^^^^^ entity.name.class.lua
--            ^ meta.function.lua
--             ^^^^^^ entity.name.function.lua
--                   ^ punctuation.definition.parameters.begin.lua
--                    ^ punctuation.definition.parameters.finish.lua
  return math.sqrt(self.x ^ 2 + self.y ^ 2)
-- <- source.lua
--^^^^^^ keyword.control.lua
--      ^ source.lua
--       ^^^^^^^^^ support.function.library.lua
--                ^ source.lua
--                 ^^^^ variable.language.self.lua
--                     ^ source.lua
--                      ^ entity.other.attribute.lua
--                       ^ source.lua
--                        ^ keyword.operator.lua
--                         ^ source.lua
--                          ^ constant.numeric.float.lua
--                           ^ source.lua
--                            ^ keyword.operator.lua
--                             ^ source.lua
--                              ^^^^ variable.language.self.lua
--                                  ^ source.lua
--                                   ^ entity.other.attribute.lua
--                                    ^ source.lua
--                                     ^ keyword.operator.lua
--                                      ^ source.lua
--                                       ^ constant.numeric.float.lua
--                                        ^ source.lua
end

local function classify(n)
-- <- keyword.local.lua
--   ^ meta.function.lua
--    ^^^^^^^^ keyword.control.lua
--            ^ meta.function.lua
--             ^^^^^^^^ entity.name.function.lua
--                     ^ punctuation.definition.parameters.begin.lua
--                      ^ variable.parameter.function.lua
--                       ^ punctuation.definition.parameters.finish.lua
  if n < 0 then
-- <- source.lua
--^^ keyword.control.lua
--  ^ source.lua
--   ^ variable.other.lua
--    ^ source.lua
--     ^ keyword.operator.lua
--      ^ source.lua
--       ^ constant.numeric.float.lua
--        ^ source.lua
--         ^^^^ keyword.control.lua
    return "negative"
-- <- source.lua
--  ^^^^^^ keyword.control.lua
--        ^ source.lua
--         ^ punctuation.definition.string.begin.lua
--          ^^^^^^^^ string.quoted.double.lua
--                  ^ punctuation.definition.string.end.lua
  elseif n == 0 then
-- <- source.lua
--^^^^^^ keyword.control.lua
--      ^ source.lua
--       ^ variable.other.lua
--        ^ source.lua
--         ^^ keyword.operator.lua
--           ^ source.lua
--            ^ constant.numeric.float.lua
--             ^ source.lua
--              ^^^^ keyword.control.lua
    return "zero"
-- <- source.lua
--  ^^^^^^ keyword.control.lua
--        ^ source.lua
--         ^ punctuation.definition.string.begin.lua
--          ^^^^ string.quoted.double.lua
--              ^ punctuation.definition.string.end.lua
  elseif n % 2 == 0 and n ~= 2 then
-- <- source.lua
--^^^^^^ keyword.control.lua
--      ^ source.lua
--       ^ variable.other.lua
--        ^ source.lua
--         ^ keyword.operator.lua
--          ^ source.lua
--           ^ constant.numeric.float.lua
--            ^ source.lua
--             ^^ keyword.operator.lua
--               ^ source.lua
--                ^ constant.numeric.float.lua
--                 ^ source.lua
--                  ^^^ keyword.operator.logical.lua
--                     ^ source.lua
--                      ^ variable.other.lua
--                       ^ source.lua
--                        ^^ keyword.operator.lua
--                          ^ source.lua
--                           ^ constant.numeric.float.lua
--                            ^ source.lua
--                             ^^^^ keyword.control.lua
    return "even"
-- <- source.lua
--  ^^^^^^ keyword.control.lua
--        ^ source.lua
--         ^ punctuation.definition.string.begin.lua
--          ^^^^ string.quoted.double.lua
--              ^ punctuation.definition.string.end.lua
  else
-- <- source.lua
--^^^^ keyword.control.lua
    return "odd"
-- <- source.lua
--  ^^^^^^ keyword.control.lua
--        ^ source.lua
--         ^ punctuation.definition.string.begin.lua
--          ^^^ string.quoted.double.lua
--             ^ punctuation.definition.string.end.lua
  end
-- <- source.lua
--^^^ keyword.control.lua
end

local i = 10
-- <- keyword.local.lua
--   ^ source.lua
--    ^ variable.other.lua
--     ^ source.lua
--      ^ keyword.operator.lua
--       ^ source.lua
--        ^^ constant.numeric.float.lua
while i > 0 do
-- <- keyword.control.lua
--   ^ source.lua
--    ^ variable.other.lua
--     ^ source.lua
--      ^ keyword.operator.lua
--       ^ source.lua
--        ^ constant.numeric.float.lua
--         ^ source.lua
--          ^^ keyword.control.lua
  i = i - 1
-- <- source.lua
--^ variable.other.lua
-- ^ source.lua
--  ^ keyword.operator.lua
--   ^ source.lua
--    ^ variable.other.lua
--     ^ source.lua
--      ^ keyword.operator.lua
--       ^ source.lua
--        ^ constant.numeric.float.lua
  if i == 3 then goto done end
-- <- source.lua
--^^ keyword.control.lua
--  ^ source.lua
--   ^ variable.other.lua
--    ^ source.lua
--     ^^ keyword.operator.lua
--       ^ source.lua
--        ^ constant.numeric.float.lua
--         ^ source.lua
--          ^^^^ keyword.control.lua
--              ^ source.lua
--               ^^^^ keyword.control.goto.lua
--                   ^ source.lua
--                    ^^^^ string.tag.lua
--                        ^ source.lua
--                         ^^^ keyword.control.lua
end
::done::
-- <- punctuation.section.embedded.begin.lua
--^^^^ string.tag.lua
--    ^^ punctuation.section.embedded.end.lua

repeat
  i = i + 1
-- <- source.lua
--^ variable.other.lua
-- ^ source.lua
--  ^ keyword.operator.lua
--   ^ source.lua
--    ^ variable.other.lua
--     ^ source.lua
--      ^ keyword.operator.lua
--       ^ source.lua
--        ^ constant.numeric.float.lua
until i >= 5
-- <- keyword.control.lua
--   ^ source.lua
--    ^ variable.other.lua
--     ^ source.lua
--      ^^ keyword.operator.lua
--        ^ source.lua
--         ^ constant.numeric.float.lua

local ok, err = pcall(error, { code = 42 })
-- <- keyword.local.lua
--   ^ source.lua
--    ^^ variable.other.lua
--      ^^ source.lua
--        ^^^ variable.other.lua
--           ^ source.lua
--            ^ keyword.operator.lua
--             ^ source.lua
--              ^^^^^ support.function.lua
--                   ^ source.lua
--                    ^^^^^ support.function.lua
--                         ^^^^ source.lua
--                             ^^^^ variable.other.lua
--                                 ^ source.lua
--                                  ^ keyword.operator.lua
--                                   ^ source.lua
--                                    ^^ constant.numeric.float.lua
--                                      ^^^ source.lua
print(ok, type(err), err.code, #"length", 7 // 2, 7 & 3, 1 << 4, ~5)
-- <- support.function.lua
--   ^ source.lua
--    ^^ variable.other.lua
--      ^^ source.lua
--        ^^^^ support.function.lua
--            ^ source.lua
--             ^^^ variable.other.lua
--                ^^^ source.lua
--                   ^^^ variable.other.lua
--                      ^ source.lua
--                       ^^^^ entity.other.attribute.lua
--                           ^^ source.lua
--                             ^ keyword.operator.lua
--                              ^ punctuation.definition.string.begin.lua
--                               ^^^^^^ string.quoted.double.lua
--                                     ^ punctuation.definition.string.end.lua
--                                      ^^ source.lua
--                                        ^ constant.numeric.float.lua
--                                         ^ source.lua
--                                          ^ keyword.operator.lua
--                                           ^ keyword.operator.lua
--                                            ^ source.lua
--                                             ^ constant.numeric.float.lua
--                                              ^^ source.lua
--                                                ^ constant.numeric.float.lua
--                                                 ^^^ source.lua
--                                                    ^ constant.numeric.float.lua
--                                                     ^^ source.lua
--                                                       ^ constant.numeric.float.lua
--                                                        ^ source.lua
--                                                         ^ keyword.operator.lua
--                                                          ^ keyword.operator.lua
--                                                           ^ source.lua
--                                                            ^ constant.numeric.float.lua
--                                                             ^^^ source.lua
--                                                                ^ constant.numeric.float.lua
--                                                                 ^ source.lua
print(escape('tab\there'), M.join({ 1, 2, 3 }), classify(-1), Point(3, 4):length())
-- <- support.function.lua
--   ^ source.lua
--    ^^^^^^ support.function.any-method.lua
--          ^ source.lua
--           ^ punctuation.definition.string.begin.lua
--            ^^^ string.quoted.single.lua
--               ^^ constant.character.escape.lua
--                 ^^^^ string.quoted.single.lua
--                     ^ punctuation.definition.string.end.lua
--                      ^^^ source.lua
--                         ^ variable.other.lua
--                          ^ source.lua
--                           ^^^^ support.function.any-method.lua
--                               ^^^ source.lua
--                                  ^ constant.numeric.float.lua
--                                   ^^ source.lua
--                                     ^ constant.numeric.float.lua
--                                      ^^ source.lua
--                                        ^ constant.numeric.float.lua
--                                         ^^^^^ source.lua
--                                              ^^^^^^^^ support.function.any-method.lua
--                                                      ^ source.lua
--                                                       ^ keyword.operator.lua
--                                                        ^ constant.numeric.float.lua
--                                                         ^^^ source.lua
--                                                            ^^^^^ support.function.any-method.lua
--                                                                 ^ source.lua
--                                                                  ^ constant.numeric.float.lua
--                                                                   ^^ source.lua
--                                                                     ^ constant.numeric.float.lua
--                                                                      ^^ source.lua
--                                                                        ^^^^^^ support.function.any-method.lua
--                                                                              ^^^ source.lua

return M
-- <- keyword.control.lua
--    ^ source.lua
--     ^ variable.other.lua
