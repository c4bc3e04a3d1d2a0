-- A small Lua module written for the lexer's differential test (part of this project).
--[[ A long comment
     over several lines ]]
--[==[ with a level: ]] does not end it ]==]

local M = {}
local insert, concat = table.insert, table.concat

M.version = "1.0"
M.pi = 3.14159
M.hex = 0x1F
M.exp = 1e-10
M.flags = { enabled = true, verbose = false, level = nil }

local long = [[
multi-line string with "quotes" and 'apostrophes'
]]
local leveled = [=[ contains ]] inside ]=]

local function escape(s)
  return (s:gsub("[%c\"\\]", function(c)
    if c == "\n" then return "\\n" end
    return string.format("\\%03d", c:byte())
  end))
end

function M.join(list, sep)
  sep = sep or ", "
  local out = {}
  for i, v in ipairs(list) do
    out[#out + 1] = tostring(v)
  end
  return concat(out, sep)
end

function M:count(t)
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end

local Point = setmetatable({}, {
  __call = function(cls, x, y)
    return setmetatable({ x = x or 0, y = y or 0 }, cls)
  end,
})
Point.__index = Point
Point.__add = function(a, b) return Point(a.x + b.x, a.y + b.y) end

function Point:length()
  return math.sqrt(self.x ^ 2 + self.y ^ 2)
end

local function classify(n)
  if n < 0 then
    return "negative"
  elseif n == 0 then
    return "zero"
  elseif n % 2 == 0 and n ~= 2 then
    return "even"
  else
    return "odd"
  end
end

local i = 10
while i > 0 do
  i = i - 1
  if i == 3 then goto done end
end
::done::

repeat
  i = i + 1
until i >= 5

local ok, err = pcall(error, { code = 42 })
print(ok, type(err), err.code, #"length", 7 // 2, 7 & 3, 1 << 4, ~5)
print(escape('tab\there'), M.join({ 1, 2, 3 }), classify(-1), Point(3, 4):length())

return M
