-- Reopens the session create.lua saved, checks Tobrix came back, saves the snapshot "reloaded".
dofile (os.getenv ("HC_DIR") .. "/common.lua")
local name = os.getenv ("HC_SESSION")
start_dummy_engine ()

local session = load_session (session_folder (name), name)
assert (session, "load_session failed")
-- Kept in a local while iterated: the iterator does not keep the list alive.
local unknown = session:unknown_processors ()
for processor in unknown:iter () do say ("unknown processor:", processor) end

local route, insert = find_tobrix (session)
if route then
	say ("restored: Tobrix on", route:name (), "active=", insert:active ())
else
	say ("Tobrix NOT restored")
end

session:save_state ("reloaded", false, false, false, false, false)
close_session ()
say ("done")
