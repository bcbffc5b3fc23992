-- Game of Life on a 128 x 128 board with a border of dead cells, 1,500 generations, both
-- boards in one flat array (the one read at cur, the one written at nxt). Printed: the living
-- cells at the end and a checksum of where they are.
local size = 128
local w = size + 2
local area = w * w
local cells = {}
for p = 0, 2 * area do cells[p] = 0 end
local seed = 12345
for y = 1, size do
  for x = 1, size do
    seed = (seed * 1103 + 12345) % 65536
    if seed < 24576 then cells[y * w + x] = 1 end
  end
end
local cur, nxt = 0, area
for gen = 1, 1500 do
  for y = 1, size do
    local p = cur + y * w + 1
    local q = nxt + y * w + 1
    for x = 1, size do
      local s = cells[p - w - 1] + cells[p - w] + cells[p - w + 1] + cells[p - 1]
      s = s + cells[p + 1] + cells[p + w - 1] + cells[p + w] + cells[p + w + 1]
      if s == 3 then
        cells[q] = 1
      elseif s == 2 then
        cells[q] = cells[p]
      else
        cells[q] = 0
      end
      p = p + 1
      q = q + 1
    end
  end
  cur, nxt = nxt, cur
end
local alive, check = 0, 0
for p = 0, area - 1 do
  if cells[cur + p] == 1 then
    alive = alive + 1
    check = (check * 31 + p) % 1000003
  end
end
print(alive .. " " .. check)
