# Tests that drive the X server's own pointer and put a window of another program beside ours run alone:
# another test's window or pointer would take their presses.
set_tests_properties(
    "core.Sounds/TileDraggedOut.ReachesTheOtherProgramAsTheSoundTheTilePlays/Sample"
    "core.Sounds/TileDraggedOut.ReachesTheOtherProgramAsTheSoundTheTilePlays/ItsEdit"
    "core.TileDragOut.TheSequencersMidiFileReachesTheSameProgram"
    "core.Targets/TileDroppedInside.AfterAPauseOverTheGridStaysAnInternalDrop/OntoARow"
    "core.Targets/TileDroppedInside.AfterAPauseOverTheGridStaysAnInternalDrop/OntoATreeFolder"
    PROPERTIES RUN_SERIAL TRUE)
