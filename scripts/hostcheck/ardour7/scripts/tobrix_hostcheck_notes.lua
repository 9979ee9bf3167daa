ardour {
	["type"]    = "dsp",
	name        = "Tobrix Host Check Notes",
	category    = "Utility",
	license     = "MIT",
	author      = "Tobrix",
	description = [[Plays notes 36 to 51 (100 ms each from 0.25 s), then note 60 for one second from 2 s, by transport position. Incoming MIDI passes through.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

local events = {}

function dsp_init (rate)
	events = {}
	local at = math.floor (0.25 * rate)
	local length = math.floor (0.1 * rate)
	for note = 36, 51 do
		table.insert (events, { at, { 0x90, note, 100 } })
		table.insert (events, { at + length - 1, { 0x80, note, 0 } })
		at = at + length
	end
	at = math.floor (2 * rate)
	table.insert (events, { at, { 0x90, 60, 110 } })
	table.insert (events, { at + rate, { 0x80, 60, 0 } })
end

function dsp_run (_, _, n_samples)
	local n = 1
	for _, event in pairs (midiin) do
		midiout[n] = event
		n = n + 1
	end
	if not Session:transport_rolling () then return end
	local position = Session:transport_sample ()
	for _, event in ipairs (events) do
		if event[1] >= position and event[1] < position + n_samples then
			midiout[n] = { time = event[1] - position + 1, data = event[2] }
			n = n + 1
		end
	end
end
