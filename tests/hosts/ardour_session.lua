-- The plugin in a real Ardour session, driven headless by ardour8-lua or
-- ardour7-lua (the release's Ardour) with the dummy backend, in WDS_SESSION_DIR.
-- Without WDS_SNAPSHOT: makes a session the way README tells users (the
-- plugin on a stereo "Dry" track, Ardour's own "add side-chain", a "Wet"
-- track routed into the side chain) with the controls of WDS_CONTROLS ("mix
-- level law balance_mode"), checks how Ardour wires the pins, records a
-- second of silence on both tracks (the headless Lua API cannot import
-- files: the test puts its signals in place of the recorded files) and saves
-- it as "wds"; then loads the factory preset WDS_PRESET and saves that as the
-- snapshot "preset".
-- With WDS_SNAPSHOT: records what that snapshot's master bus plays.
-- Lines "SOURCE TRACK CHANNEL PATH", "FRAMES N" and "CONTROLS SNAPSHOT
-- VALUES" tell the test what it made, "CUT TRACK N" that Ardour cut a
-- recording into N regions (the session is then not saved); a failed check
-- stops with an error (exit status 1).

local URI = "http://wetdrystereo.org/lv2/wet_dry_stereo"
local UNMAPPED = 4294967295
local AUDIO = ARDOUR.DataType("audio")
local ALL = PBD.GroupControlDisposition.NoGroup
local UI = ARDOUR.TransportRequestSource.TRS_UI

local function check(condition, message)
	if not condition then error("FAIL: " .. message, 2) end
end

local function start_engine()
	local backend = AudioEngine:set_backend("None (Dummy)", "", "")
	check(backend, "Ardour's dummy backend \"None (Dummy)\" is not available")
	backend:set_device_name("Silence")
	backend:set_buffer_size(256)
end

-- Every port of an IO is connected.
local function all_connected(io)
	for c = 0, io:n_ports():n_audio() - 1 do
		if not io:audio(c):connected() then return false end
	end
	return true
end

-- A new track, once Ardour has connected it (its inputs to the system's,
-- its outputs to the master bus): Ardour does that in a thread of its own,
-- port by port, which would undo a connection made before it. So every
-- port must be connected, not the first alone.
local function new_track(name, inputs, outputs)
	local track = Session:new_audio_track(inputs, outputs, nil, 1, name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true, false):front()
	for _ = 1, 1000 do
		if all_connected(track:input()) and all_connected(track:output()) then return track end
		ARDOUR.LuaAPI.usleep(10000)
	end
	error("FAIL: Ardour did not connect the new track " .. name .. " within 10 s")
end

local function insert_plugin(track)
	local proc = ARDOUR.LuaAPI.new_plugin(Session, URI, ARDOUR.PluginType.LV2, "")
	check(not proc:isnil(), "Ardour does not find " .. URI .. " on LV2_PATH")
	check(track:add_processor_by_index(proc, 0, nil, true) == 0, "Ardour does not insert the plugin")
	return proc
end

local function input_pins(insert)
	local map, pins = insert:input_map(0), {}
	for pin = 0, 3 do
		local from = map:get(AUDIO, pin)
		pins[#pins + 1] = from == UNMAPPED and "-" or tostring(from)
	end
	return table.concat(pins, " ")
end

-- Transport: roll (recording where armed) until the playhead passes `frames`.
local function roll_to(frames)
	Session:request_roll(UI)
	while Session:transport_sample() < frames do ARDOUR.LuaAPI.usleep(10000) end
	Session:request_stop(false, false, UI)
	while Session:transport_rolling() do ARDOUR.LuaAPI.usleep(10000) end
end

-- Arms or disarms tracks, and waits until the process thread has taken the
-- change: a session saved before that keeps them armed.
local function arm(tracks, on)
	for _, t in ipairs(tracks) do
		t:rec_enable_control():set_value(on and 1 or 0, ALL)
		local tries = 0
		while (t:rec_enable_control():get_value() > 0) ~= on do
			tries = tries + 1
			check(tries < 1000, "Ardour does not " .. (on and "arm " or "disarm ") .. t:name())
			ARDOUR.LuaAPI.usleep(10000)
		end
	end
end

-- Records the tracks from the start of the session until `frames`; prints
-- where each recording lies ("REGION TRACK POSITION START LENGTH"), its
-- files, and the cycles Ardour reports as lost while it recorded ("XRUNS N":
-- cycles its engine could not process in time). Ardour makes one region of
-- one pass; should it cut the pass into several (seen once in a loaded CI
-- run, with no cause Ardour reports), the recording says nothing about the
-- mix: it prints "CUT TRACK N" after the regions and returns false, and the
-- test records again.
local function record(tracks, frames)
	Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, UI)
	while Session:transport_sample() ~= 0 do ARDOUR.LuaAPI.usleep(10000) end
	arm(tracks, true)
	Session:reset_xrun_count()
	Session:maybe_enable_record(false)
	roll_to(frames)
	print("XRUNS " .. Session:get_xrun_count())
	Session:disable_record(false, false)
	arm(tracks, false)
	local whole = true
	for _, t in ipairs(tracks) do
		local regions = t:playlist():region_list()
		for r in regions:iter() do
			print(string.format("REGION %s %d %d %d", t:name(), r:position():samples(), r:start():samples(),
				r:length():samples()))
			local ar = r:to_audioregion()
			-- Ardour fades every region in and out over 64 samples.
			ar:set_fade_in_active(false)
			ar:set_fade_out_active(false)
			for c = 0, ar:n_channels() - 1 do
				print(string.format("SOURCE %s %d %s", t:name(), c, r:source(c):to_filesource():path()))
			end
		end
		check(regions:size() > 0, t:name() .. " recorded nothing")
		if regions:size() ~= 1 then
			print(string.format("CUT %s %d", t:name(), regions:size()))
			whole = false
		end
	end
	return whole
end

local function controls(insert)
	local values = {}
	for i = 0, 3 do values[#values + 1] = string.format("%g", ARDOUR.LuaAPI.get_plugin_insert_param(insert, i, false)) end
	return table.concat(values, " ")
end

local function create(dir)
	check(create_session(dir, "wds", 48000), "Ardour cannot create a session in " .. dir)

	-- A stereo track feeds the plugin's main input, the Dry pins, and
	-- nothing else; "add side-chain" makes two ports for the Wet pins.
	local dry = new_track("Dry", 2, 2)
	local proc = insert_plugin(dry)
	local insert = proc:to_insert()
	check(input_pins(insert) == "0 1 - -", "on a stereo track the pins are fed by " .. input_pins(insert))
	-- Just inserted, it holds the bundle's defaults (mix level law
	-- balance_mode): all dry, so that the track sounds as it did before.
	check(controls(insert) == "-1 1 1 0", "Ardour inserts the plugin with the controls " .. controls(insert) ..
		", not the defaults -1 1 1 0")
	check(dry:add_sidechain(proc), "Ardour cannot add a side-chain")
	local sidechain = insert:sidechain_input()
	check(sidechain:n_ports():n_audio() == 2,
		"add side-chain made " .. sidechain:n_ports():n_audio() .. " ports, not two")
	-- Pins 2 and 3 are the side-chain ports after the track's two.
	check(input_pins(insert) == "0 1 2 3", "after add side-chain the pins are fed by " .. input_pins(insert))

	-- What Ardour shows for each pin: its group and channel.
	local plugin = insert:plugin(0)
	local pins = {
		{true, 0, "Dry left", "Dry", 0, false}, {true, 1, "Dry right", "Dry", 1, false},
		{true, 2, "Wet left", "Wet", 0, true}, {true, 3, "Wet right", "Wet", 1, true},
		{false, 0, "Out left", "Output", 0, false}, {false, 1, "Out right", "Output", 1, false},
	}
	for _, p in ipairs(pins) do
		local d = plugin:describe_io_port(AUDIO, p[1], p[2])
		local seen = string.format("%s: %s channel %d%s", d.name, d.group_name, d.group_channel,
			d.is_sidechain and ", side-chain" or "")
		local want = string.format("%s: %s channel %d%s", p[3], p[4], p[5], p[6] and ", side-chain" or "")
		check(seen == want, "Ardour shows " .. seen .. ", not " .. want)
	end

	-- The wet signal goes into the side chain instead of the master bus.
	local wet = new_track("Wet", 2, 2)
	wet:output():disconnect_all(nil)
	for c = 0, 1 do
		check(wet:output():audio(c):connect(sidechain:audio(c):name()) == 0, "cannot route Wet into the side-chain")
	end

	local i = 0
	for value in string.gmatch(os.getenv("WDS_CONTROLS"), "%S+") do
		ARDOUR.LuaAPI.set_plugin_insert_param(insert, i, tonumber(value))
		i = i + 1
	end
	print("CONTROLS wds " .. controls(insert))

	-- A 4-input track: Ardour feeds its first two inputs to the Dry pins and
	-- leaves the Wet pins, which are side-chain pins, to be wired by hand.
	local four = new_track("Four", 4, 2)
	local four_insert = insert_plugin(four):to_insert()
	check(input_pins(four_insert) == "0 1 - -", "on a 4-input track the pins are fed by " .. input_pins(four_insert))
	four:set_active(false, nil)

	-- A "Mix" track records the master bus (in both snapshots; it is made
	-- here so that no connection changes while a snapshot is recorded: Ardour
	-- recomputes its latencies after each, in the background, and the
	-- recording's alignment follows them). Its output goes nowhere.
	local mix = new_track("Mix", 2, 2)
	local master = Session:master_out()
	mix:input():disconnect_all(nil)
	mix:output():disconnect_all(nil)
	for c = 0, 1 do
		check(mix:input():audio(c):connect(master:output():audio(c):name()) == 0, "cannot record the master bus")
	end

	if not record({dry, wet}, 48000) then
		four_insert, four, sidechain, proc, plugin, insert, dry, wet, mix, master = nil
		collectgarbage()
		return
	end
	-- The test's signals take the place of these recordings: the dry and the
	-- wet one must play the same frames of their files at the same time.
	-- They play as many frames as their regions are long: Ardour 8 may end
	-- the session's range a few frames past the regions, or short of them.
	local placed, played = {}, nil
	for _, t in ipairs({dry, wet}) do
		for r in t:playlist():region_list():iter() do
			placed[#placed + 1] = r:position():samples() .. " " .. r:start():samples() .. " " .. r:length():samples()
			played = r:length():samples()
		end
	end
	check(placed[1] == placed[2], "Ardour placed the Dry and Wet recordings apart: " .. table.concat(placed, ", "))
	print("FRAMES " .. played)
	four_insert, four, sidechain, proc, dry, wet, mix, master = nil
	collectgarbage()
	Session:save_state("", false, false, false, false, false)

	-- A factory preset, as a host's preset menu loads it.
	local label = os.getenv("WDS_PRESET")
	local preset = plugin:preset_by_label(label)
	check(preset and preset.valid, "Ardour does not list the preset " .. label)
	check(plugin:load_preset(preset), "Ardour cannot load the preset " .. label)
	print("CONTROLS preset " .. controls(insert))
	preset, plugin, insert = nil
	collectgarbage()
	Session:save_state("preset", false, false, false, false, false)
end

-- Loads a snapshot and records what its master bus plays, from the start of
-- the session to past its end, on its "Mix" track; the session is left
-- unsaved.
local function record_mix(dir, snapshot)
	check(load_session(dir, snapshot), "Ardour cannot load the snapshot " .. snapshot .. " in " .. dir)
	local insert = Session:route_by_name("Dry"):nth_plugin(0):to_insert()
	check(input_pins(insert) == "0 1 2 3", "the loaded session feeds the pins by " .. input_pins(insert))
	print("CONTROLS " .. snapshot .. " " .. controls(insert))
	-- An armed track would play its input, not its recording.
	for t in Session:get_tracks():iter() do
		check(t:rec_enable_control():get_value() == 0, "the snapshot has " .. t:name() .. " armed")
	end
	local mix = Session:route_by_name("Mix"):to_track()
	local master = Session:master_out()
	for c = 0, 1 do
		local from = master:output():audio(c):name()
		check(mix:input():audio(c):connected_to(from), "the snapshot's Mix track does not record " .. from)
	end
	local range = Session:locations():session_range_location()
	-- Past the end, so that the recording's alignment cannot cut it short.
	record({mix}, range:_end():samples() + 8192)
	range, master, mix, insert = nil
	collectgarbage()
end

start_engine()
if os.getenv("WDS_SNAPSHOT") then
	record_mix(os.getenv("WDS_SESSION_DIR"), os.getenv("WDS_SNAPSHOT"))
else
	create(os.getenv("WDS_SESSION_DIR"))
end
-- Nothing of the session may outlive it: a route Lua still holds is freed
-- after the session, and Ardour crashes there.
collectgarbage()
collectgarbage()
close_session()
