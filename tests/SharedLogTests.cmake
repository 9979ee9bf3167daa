set_tests_properties(
    "plugin.PluginHost.AnOpeningBuildsTheEditorAndItsPagesOnceAndTearsThemDownOnce"
    "plugin.PluginHost.ABundleAloneInTheUsersVst3FolderFindsThePicturesItCarries"
    PROPERTIES RUN_SERIAL TRUE)
