# The test sources of each layer, one list each, for the Linux suites and the Windows build
# (tests/windows) alike: a test added here runs on both where it can.
set(_tests ${CMAKE_CURRENT_LIST_DIR})

set(VELMOR_PROTOCOL_TESTS Crc16Test.cpp HexTextTest.cpp ModuleCatalogueTest.cpp ModuleRequestTest.cpp ReplyDispatchTest.cpp
    ExchangeEngineTest.cpp ParameterProbeTest.cpp ReplyMatchTest.cpp ScanPlanTest.cpp SignalBandsTest.cpp)
list(TRANSFORM VELMOR_PROTOCOL_TESTS PREPEND ${_tests}/protocol/)

# Units, the read log's rows, the loop check and its records.
set(VELMOR_COMMISSIONING_TESTS CsvTextTest.cpp InputUnitsTest.cpp LoopCheckTest.cpp LoopRecordTest.cpp PanelPlanTest.cpp RecordSealTest.cpp SampleRowTest.cpp UncertaintyTest.cpp)
list(TRANSFORM VELMOR_COMMISSIONING_TESTS PREPEND ${_tests}/commissioning/)

# The channel's suite and the Telnet codec; the port map, the tty layer and the network
# device are Linux's own.
set(VELMOR_SERIAL_TESTS ${_tests}/serial/SerialPortTest.cpp ${_tests}/serial/ServerChannelTest.cpp
  ${_tests}/serial/TelnetComPortTest.cpp)

# The dialog's data exchange (the data areas are each backend's own).
set(VELMOR_UI_TESTS ${_tests}/ui/DataExchangeTest.cpp)

# The dialog itself.
set(VELMOR_DIALOG_TESTS ${_tests}/app/ConfigDlgTest.cpp)

# The trend's history, the session log, the search and the windows' placement: plain code.
set(VELMOR_TREND_MODEL_TESTS ChannelSequenceTest.cpp ModuleSearchTest.cpp ReadRecorderTest.cpp SampleStoreTest.cpp SessionLogTest.cpp
    TrendViewTest.cpp WindowPlacementTest.cpp)
list(TRANSFORM VELMOR_TREND_MODEL_TESTS PREPEND ${_tests}/app/)

# The trend, log, search and loop check windows through the dialog, simulated modules on the line.
set(VELMOR_COMPANION_WINDOW_TESTS ${_tests}/app/CompanionWindowsTest.cpp)
