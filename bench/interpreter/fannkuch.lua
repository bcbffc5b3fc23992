-- Fannkuch-redux of 10: every permutation of 0-9 in the benchmark's order, each flipped (its
-- first k + 1 items reversed, k being the first) until 0 leads. Printed: the checksum (flips
-- added for even permutations, taken away for odd ones) and the most flips.
local n = 10
local perm, perm1, count = {}, {}, {}
for i = 0, n - 1 do perm1[i] = i end
for i = 0, n do perm[i], count[i] = 0, 0 end
perm1[n] = 0
local maxflips, checksum, permcount = 0, 0, 0
local r = n
while true do
  while r ~= 1 do
    count[r - 1] = r
    r = r - 1
  end
  for i = 0, n - 1 do perm[i] = perm1[i] end
  local flips = 0
  local k = perm[0]
  while k ~= 0 do
    local i, j = 0, k
    while i < j do
      local t = perm[i]
      perm[i] = perm[j]
      perm[j] = t
      i = i + 1
      j = j - 1
    end
    flips = flips + 1
    k = perm[0]
  end
  if flips > maxflips then maxflips = flips end
  if permcount % 2 == 0 then
    checksum = checksum + flips
  else
    checksum = checksum - flips
  end
  -- The next permutation: rotate the first r + 1 items while their counter runs out.
  while true do
    if r == n then break end
    local perm0 = perm1[0]
    for i = 0, r - 1 do perm1[i] = perm1[i + 1] end
    perm1[r] = perm0
    count[r] = count[r] - 1
    if count[r] > 0 then break end
    r = r + 1
  end
  if r == n then break end
  permcount = permcount + 1
end
print(checksum .. " " .. maxflips)
