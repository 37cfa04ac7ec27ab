-- A small JSON reader for the answers of the login service: objects, arrays,
-- strings (with \u escapes written out as UTF-8), numbers, true, false and null
-- (null reads as nil). json.decode returns the value, or nil and a message.
json = {}

local function utf8char(code)
  if code < 0x80 then return string.char(code) end
  if code < 0x800 then return string.char(0xC0 + math.floor(code / 0x40), 0x80 + code % 0x40) end
  return string.char(0xE0 + math.floor(code / 0x1000), 0x80 + math.floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
end

local escapes = { ['"'] = '"', ['\\'] = '\\', ['/'] = '/', b = '\b', f = '\f', n = '\n', r = '\r', t = '\t' }
local MaxDepth = 64

local function fail(text, at) error({ json = true, message = string.format('%s at %d', text, at) }, 0) end

local function skip(s, i)
  local _, last = s:find('^[ \t\r\n]*', i)
  return last + 1
end

local readValue

local function readString(s, i)
  local out, at = {}, i + 1
  while true do
    local c = s:sub(at, at)
    if c == '' then fail('unterminated string', i) end
    if c == '"' then return table.concat(out), at + 1 end
    if c == '\\' then
      local e = s:sub(at + 1, at + 1)
      if e == 'u' then
        local hex = s:sub(at + 2, at + 5)
        if not hex:match('^%x%x%x%x$') then fail('bad \\u escape', at) end
        out[#out + 1] = utf8char(tonumber(hex, 16))
        at = at + 6
      elseif escapes[e] then
        out[#out + 1] = escapes[e]
        at = at + 2
      else
        fail('bad escape', at)
      end
    else
      out[#out + 1] = c
      at = at + 1
    end
  end
end

function readValue(s, i, depth)
  if depth > MaxDepth then fail('nested too deeply', i) end
  i = skip(s, i)
  local c = s:sub(i, i)
  if c == '{' then
    local object = {}
    i = skip(s, i + 1)
    if s:sub(i, i) == '}' then return object, i + 1 end
    while true do
      if s:sub(i, i) ~= '"' then fail('expected a member name', i) end
      local key
      key, i = readString(s, i)
      i = skip(s, i)
      if s:sub(i, i) ~= ':' then fail('expected ":"', i) end
      object[key], i = readValue(s, i + 1, depth + 1)
      i = skip(s, i)
      local sep = s:sub(i, i)
      if sep == '}' then return object, i + 1 end
      if sep ~= ',' then fail('expected "," or "}"', i) end
      i = skip(s, i + 1)
    end
  elseif c == '[' then
    local array = {}
    i = skip(s, i + 1)
    if s:sub(i, i) == ']' then return array, i + 1 end
    while true do
      array[#array + 1], i = readValue(s, i, depth + 1)
      i = skip(s, i)
      local sep = s:sub(i, i)
      if sep == ']' then return array, i + 1 end
      if sep ~= ',' then fail('expected "," or "]"', i) end
      i = i + 1
    end
  elseif c == '"' then
    return readString(s, i)
  elseif s:sub(i, i + 3) == 'true' then
    return true, i + 4
  elseif s:sub(i, i + 4) == 'false' then
    return false, i + 5
  elseif s:sub(i, i + 3) == 'null' then
    return nil, i + 4
  end
  local number = s:match('^-?%d+%.?%d*[eE]?[-+]?%d*', i)
  if number and number ~= '' and tonumber(number) then return tonumber(number), i + #number end
  fail('unexpected character', i)
end

function json.decode(text)
  if type(text) ~= 'string' then return nil, 'not a text' end
  local ok, value, after = pcall(readValue, text, 1, 0)
  if not ok then
    if type(value) == 'table' and value.json then return nil, value.message end
    error(value, 0)
  end
  if skip(text, after) <= #text then return nil, 'text after the value at ' .. after end
  return value
end
