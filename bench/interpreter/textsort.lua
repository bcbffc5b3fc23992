-- Merge sort of 300,000 texts of 8 to 15 letters from a small congruential generator, top
-- down over two global arrays. Printed: the first, middle and last text and a checksum.
local n = 300000
local a, b = {}, {}
local s = 7
for i = 0, n - 1 do
  local t = ""
  s = (s * 171) % 30269
  local length = 8 + s % 8
  for k = 1, length do
    s = (s * 171) % 30269
    t = t .. string.char(97 + s % 26)
  end
  a[i] = t
end

local function msort(lo, hi)
  if hi - lo < 1 then return end
  local mid = math.floor((lo + hi) / 2)
  msort(lo, mid)
  msort(mid + 1, hi)
  local i, j, k = lo, mid + 1, lo
  while i <= mid and j <= hi do
    if a[j] < a[i] then
      b[k] = a[j]
      j = j + 1
    else
      b[k] = a[i]
      i = i + 1
    end
    k = k + 1
  end
  while i <= mid do
    b[k] = a[i]
    i = i + 1
    k = k + 1
  end
  while j <= hi do
    b[k] = a[j]
    j = j + 1
    k = k + 1
  end
  for k = lo, hi do
    a[k] = b[k]
  end
end

msort(0, n - 1)
local check = 0
for i = 1, n - 1 do
  if a[i - 1] > a[i] then check = check + 1000 end
  check = (check * 7 + #a[i]) % 1000003
end
print(a[0] .. " " .. a[math.floor(n / 2)] .. " " .. a[n - 1] .. " " .. check)
