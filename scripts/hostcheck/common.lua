-- Shared by create.lua and reload.lua (run by scripts/hostcheck.sh through ardour7-lua).
function say (...) print ("[hostcheck]", ...) io.stdout:flush () end

function start_dummy_engine ()
	ARDOUR.config ():set_hide_dummy_backend (false)
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	assert (backend, "Ardour has no dummy backend")
	backend:set_device_name ("Silence")
	backend:set_sample_rate (48000)
	backend:set_buffer_size (512)
	AudioEngine:start (false)
	assert (AudioEngine:running (), "the dummy engine did not start")
end

function session_folder (name)
	return os.getenv ("HC_WORK") .. "/sessions/" .. name
end

-- The route, insert and plug-in of the first Tobrix on the session, or nil.
function find_tobrix (session)
	for route in session:get_routes ():iter () do
		local i = 0
		while true do
			local proc = route:nth_plugin (i)
			if proc:isnil () then break end
			local insert = proc:to_insert ()
			local plugin = insert:plugin (0)
			if plugin:name () == "Tobrix" then return route, insert, plugin end
			i = i + 1
		end
	end
	return nil
end
