# When each test starts, read by ctest after the test programs have listed
# their tests. Seconds are what one test took in a normal build (ctest's own
# timing: build/Testing/Temporary/CTestCostData.txt after a run); they give
# COST, so a fresh build directory starts the longest first and the run ends
# with short ones rather than waiting on a late long one. Tests of five
# seconds or more are labelled slow: `make check` (ctest -LE slow) leaves
# them out, `make test` runs them all. Nearly all of these wait (paced
# lines, the program's own time-outs, real peers), at a few per cent of a
# core; a test that keeps cores busy says so with PROCESSORS, so the higher
# -j of `make test` does not crowd it. A name not built is passed over.
function(orderkit_test_seconds name seconds)
  set(props COST ${seconds})
  if(seconds GREATER_EQUAL 5)
    list(APPEND props LABELS slow)
  endif()
  set_tests_properties(${name} PROPERTIES ${props} ${ARGN})
endfunction()

orderkit_test_seconds(e2e.NetPortRoad.RefusedLogInIsRedialledOverRawTcp 75)
orderkit_test_seconds(e2e.NetPortRoad.RefusedLogInIsRedialledOverAPseudoTerminal 75)
orderkit_test_seconds(zmodem.InteropPaced.SixteenKiBAt2400CompleteAtTheLinesSpeed 73)
orderkit_test_seconds(zmodem.InteropPaced.SixtyFourKiBAt9600CompleteAtTheLinesSpeed 72)
orderkit_test_seconds(zmodem.InteropPaced.NoisyLineResendsFromTheRequestedOffsetAtOnce 68)
orderkit_test_seconds(zmodem.Interop.FilesArriveByteIdenticalAtRz 39)
orderkit_test_seconds(zmodem.Interop.NoisyLineNeverYieldsAWrongFile 30)
orderkit_test_seconds(e2e.PortLocks.ScanPassesOverALockedCom1AndFindsTheModemOnCom2 18)
orderkit_test_seconds(e2e.NetPortRoad.NormalRunThroughSer2netSetsEverySpeedOfTheSpeedTest 18)
orderkit_test_seconds(e2e.NetPortRoad.NormalRunThroughSer2netOverTls 18)
orderkit_test_seconds(e2e.OrderRoad.NormalRunFromATypedOrderToTheClosingMessage 17)
orderkit_test_seconds(e2e.OneFolder.ASecondProgramEndsAndTheFirstSendsItsOwnOrder 17)
orderkit_test_seconds(e2e.ModemGone.KilledWhileDialingEndsInTheBoxAndRetrySendsOnTheNewModem 14)
orderkit_test_seconds(package.InstalledPackage.TheManualPagesDemoTakesAnOrderThroughTheUnpackedPrograms 12)
orderkit_test_seconds(e2e.NetPortRoad.ServiceRunOverTlsToTheVirtualModem 11)
orderkit_test_seconds(e2e.NetPortRoad.CarrierLostAtTheServerIsAHangUpWithDtrDroppedBeforeTheRedial 11)
orderkit_test_seconds(e2e.NetPortRoad.ServiceRunThroughSer2netOverTlsShowsTheNetworkNoOrderField 10)
orderkit_test_seconds(e2e.NetPortRoad.ServiceRunThroughSer2net 10)
orderkit_test_seconds(e2e.PortLocks.StaleLockIsRemovedThePortUsedAndOurLockGoneAtTheEnd 9)
orderkit_test_seconds(e2e.OrderRoad.ServiceRunSendsTheStoredOrderAndTracesTheDialogue 9)
orderkit_test_seconds(e2e.OrderRoad.ASilentModemEndsInRetryPrintQuitAndQuitRestoresTheTerminal 9)
orderkit_test_seconds(e2e.NetPortRoad.ServiceRunOverRawTcpToTheVirtualModem 9)
orderkit_test_seconds(zmodem.Drain.ALineThatMovesSlowlyButSteadilyNeverTimesOut 6)
orderkit_test_seconds(serial.TermiosTest.BulkTransferIsIntact 4)
orderkit_test_seconds(modemsim.PtyServerTest.TheEscapeHangsUpAModemStillOnLineOverAPtyAndOverTcp 4)
orderkit_test_seconds(zmodem.RepositionLead.OnlyTheFirstErrorOfACleanStretchMeetsTheLongLead 3)
orderkit_test_seconds(zmodem.CancelDuringUpload.EndsEveryWaitWithinASliceAndDiscardsWhatIsQueued 3)
orderkit_test_seconds(session.OrderCommand.AReceiverSlowToStartStillGetsTheOrderFirstTime 3)
orderkit_test_seconds(e2e.HangingSpooler.StopRequestWhileLpHangsEndsTheProgramAtOnceAndLpWithIt 3)
orderkit_test_seconds(serial.TlsPortTest.ServersWeCannotTrustAreAbsentPortsWithTheirReason 2)
orderkit_test_seconds(serial.TlsPortTest.Rfc2217OverTlsCarriesDataBothWaysAndSetsTheSpeed 2)
orderkit_test_seconds(serial.TlsPortTest.ClientCertificateIsRequiredByTheServerAndAcceptedWhenSet 2)
orderkit_test_seconds(serial.TlsPortTest.AWriteHeldByAFullSocketIsFinishedWhenTheServerReadsAgain 2)
orderkit_test_seconds(serial.TlsPortTest.ATlsServerOnAPlainPortIsAnUnusableLineNotAHang 2)
orderkit_test_seconds(serial.TlsPortTest.AStalledHandshakeEndsAtTheBound 2)
orderkit_test_seconds(serial.TlsPortTest.AServerThatVanishesMidWriteIsALostLineNotASignal 2)
orderkit_test_seconds(serial.TlsPortTest.ARecordLargerThanOneReadArrivesWholeWithoutMoreFromTheServer 2)
orderkit_test_seconds(e2e.TermHupInt/Signals.EndTheCallInOrderAndRestoreTheTerminal/2 2)
