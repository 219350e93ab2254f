-- Every bundle in an Ardour session, run by Ardour's headless Lua session
-- tool on its dummy backend: each plug-in on a track of its own, its
-- controls set, the transport rolled, the session saved, closed and loaded
-- again; then every control must hold the value it was set to, and the wave
-- player, whose file came from a preset, must play that file again.
--
-- Environment: SE_SESSION_DIR (a folder that does not exist yet), SE_BUNDLES
-- (the deliverables, separated by blanks). The preset "se test file" of the
-- wave player must be on LV2_PATH. Prints FAIL lines and exits with 1 on any
-- failure.

local dir = assert(os.getenv("SE_SESSION_DIR"), "SE_SESSION_DIR")
local bundles = {}
for name in string.gmatch(assert(os.getenv("SE_BUNDLES"), "SE_BUNDLES"), "%S+") do
  bundles[#bundles + 1] = name
end
local failed = false
local function fail(text)
  print("FAIL: " .. text)
  failed = true
end

-- The control inputs of a plug-in: {which, id, label, descriptor}.
local function control_inputs(plugin)
  local out = {}
  for which = 0, plugin:parameter_count() - 1 do
    local id, refs = plugin:nth_parameter(which, false)
    if refs[2] and plugin:parameter_is_input(id) and plugin:parameter_is_control(id) then
      local _, d = plugin:get_parameter_descriptor(id, ARDOUR.ParameterDescriptor())
      out[#out + 1] = { which = which, id = id, label = plugin:parameter_label(id), d = d[2] }
    end
  end
  return out
end

-- A value of the control's range other than its default: toggles flip,
-- lists and whole numbers take another step, the rest a point inside.
local function new_value(c, k, current)
  local lo, hi = c.d.lower, c.d.upper
  local v
  if c.d.toggled then
    v = current > 0.5 and lo or hi
  elseif c.d.integer_step or c.d.enumeration then
    v = math.floor(lo + (hi - lo) * 0.6 + 0.5)
    if v == current then v = (v > lo) and v - 1 or v + 1 end
  else
    v = lo + (hi - lo) * (0.2 + 0.05 * (k % 9))
    if math.abs(v - current) < 1e-3 * (hi - lo) then v = lo + (hi - lo) * 0.85 end
  end
  return v
end

-- The wave player plays its whole file over and over while the gate (a
-- toggle) is open.
local player_settings = {
  ["Gate"] = 1, ["Gate Mode"] = 0, ["Repeat"] = 1, ["Direction"] = 0, ["Use File Loop"] = 0,
  ["Start Adj"] = 0, ["End Adj"] = 10, ["Pitch"] = 5, ["File Pos"] = 0, ["Rewind"] = 0,
}

local function roll(seconds)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6))
  local rolling = Session:transport_rolling()
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(200000)
  return rolling
end

local function player_level(route)
  return route:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
end

AudioEngine:set_backend("None (Dummy)", "", "")
if not create_session(dir, "se_lv2", 48000) then
  print("FAIL: no session could be created in " .. dir)
  os.exit(1)
end

local expected = {}  -- per deliverable: which -> value
for k, name in ipairs(bundles) do
  local tracks = Session:new_audio_track(1, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
  local route = tracks:front()
  local proc = ARDOUR.LuaAPI.new_plugin(Session, "urn:se-modules:lv2:" .. name, ARDOUR.PluginType.LV2, "")
  if proc:isnil() then
    fail(name .. ": Ardour cannot load the plug-in")
  elseif route:add_processor_by_index(proc, 0, nil, true) ~= 0 then
    fail(name .. ": Ardour cannot add the plug-in to a track")
  else
    local plugin = proc:to_insert():plugin(0)
    if name == "wave_player" then
      local preset = plugin:preset_by_label("se test file")
      if not preset or not plugin:load_preset(preset) then fail(name .. ": the preset with the file did not load") end
    end
    expected[name] = {}
    for i, c in ipairs(control_inputs(plugin)) do
      local current = ARDOUR.LuaAPI.get_processor_param(proc, c.which, false)
      local v = new_value(c, k + i, current)
      if name == "wave_player" and player_settings[c.label] then v = player_settings[c.label] end
      if not ARDOUR.LuaAPI.set_processor_param(proc, c.which, v) then
        fail(string.format("%s: control '%s' does not take %g", name, c.label, v))
      end
      expected[name][c.which] = { label = c.label, value = v }
    end
  end
end

if not roll(1.0) then fail("the transport did not roll") end
local level_before = player_level(Session:route_by_name("wave_player"))
if Session:save_state("", false, false, false, false, false) ~= 0 then fail("the session was not saved") end
close_session()

if not load_session(dir, "se_lv2") then
  print("FAIL: the saved session does not load")
  os.exit(1)
end
for _, name in ipairs(bundles) do
  local route = Session:route_by_name(name)
  local proc = route:isnil() and nil or route:nth_plugin(0)
  if not proc or proc:isnil() then
    fail(name .. ": the plug-in is gone after reloading")
  else
    for which, want in pairs(expected[name] or {}) do
      local got = ARDOUR.LuaAPI.get_processor_param(proc, which, false)
      if math.abs(got - want.value) > 1e-4 * math.max(1, math.abs(want.value)) then
        fail(string.format("%s: control '%s' is %g after reloading, was set to %g", name, want.label, got,
                           want.value))
      end
    end
  end
end
if not roll(1.0) then fail("the transport did not roll after reloading") end
local level_after = player_level(Session:route_by_name("wave_player"))
print(string.format("wave_player peak: %.1f dB before saving, %.1f dB after reloading", level_before, level_after))
if level_before < -30 then fail("the wave player was silent before saving") end
if level_after < -30 or math.abs(level_after - level_before) > 3 then
  fail("the wave player does not play its file after reloading")
end
close_session()
if failed then os.exit(1) end
print("OK: Ardour session with " .. #bundles .. " plug-ins saved and reloaded")
