-- A new session with Tobrix on a MIDI track fed by the note sequencer, saved, rolled for 4 s, saved again.
dofile (os.getenv ("HC_DIR") .. "/common.lua")
local name = os.getenv ("HC_SESSION")
start_dummy_engine ()

local session = create_session (session_folder (name), name, 48000)
assert (session, "create_session failed")

local info = ARDOUR.LuaAPI.new_plugin_info ("Tobrix", ARDOUR.PluginType.VST3)
assert (not info:isnil (), "Tobrix not found by the host")
say ("scanned:", info.name, "|", info.creator, "|", info.category, "| instrument=", info:is_instrument ())

local midi_in = ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1)
local stereo = ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2)
local tracks = session:new_midi_track (midi_in, stereo, true, info, nil, nil, 1, "Tobrix",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
assert (tracks:size () == 1, "no Tobrix track")
local track = tracks:front ()
local route, insert = find_tobrix (session)
assert (route, "Tobrix not on its track")
say ("loaded: active=", insert:active (), "outputs=", insert:output_streams ():n_audio ())

local notes = ARDOUR.LuaAPI.new_luaproc (session, "Tobrix Host Check Notes")
assert (not notes:isnil (), "the note sequencer is not installed")
assert (track:add_processor_by_index (notes, 0, nil, true) == 0, "the note sequencer was not added")

session:save_state ("", false, false, false, false, false)

session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
sleep (0.5)
session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
sleep (4)
local reached = session:transport_sample ()
session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep (0.5)
say ("rolled to sample", reached)
assert (reached > 48000 * 3, "the transport did not roll")

session:save_state ("", false, false, false, false, false)
close_session ()
say ("done")
