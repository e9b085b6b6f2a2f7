# Read by ctest after the test programs have listed their tests (the
# qn_tests_*_TESTS lists of gtest_discover_tests): what a test takes of the
# machine, and how long the long ones run.
#
# PROCESSORS, in quarters of a core: make test-native lets ctest run four
# tests per core, since most of them wait on a child, a socket or a timer.
# A test that keeps a core busy the whole time (an encode, a render, a
# hash of gigabytes) declares 4, one that keeps two busy 8, so that such
# tests never pile up on the cores while the waiting ones fill the gaps.
#
# COST, in seconds on a loaded 2-core machine: ctest starts the costliest
# tests first. A fresh build folder (as CI has) has no timings of its own,
# and a long test that started last would end the phase late; once ctest has
# timed a run, its own figures replace these.

set(qn_test_processors
    # Encodes and exports through Debian's ffmpeg.
    "^media\\.(ExportRuns|ExportJob|SmartExport|ExportVideoRuns|RealTool|ShareCopies|ReversedCopies|Interpreted|GraphFragments|ReviewRender|EncoderChoice|EncoderTest|EncoderStatus|RealProbe|SourceColors)\\." 4
    "^gpuexport\\.(GpuExportRun|PipeTargets|Feed|Decoders)\\." 4
    # Renders compared pixel by pixel with ffmpeg's filters.
    "^qn-render\\." 4
    # Gigabytes packed, hashed or unpacked; pictures shrunk; documents printed.
    "^files\\.(Collect\\.SourceOfMoreThanFourGibibytesFits|Unzip\\.|CopyJob\\.)" 4
    "^fb\\.(ReceivedItems|ShrinkImage)\\." 4
    "^net\\.UnpackTest\\." 4
    "^desktop\\.(BlenderPreviewTest|RealBlender)\\." 4
    "^ai\\.(PrintToPdf|DocxFile|ModelPictures|ChatAttachments)\\." 4
    "^support\\.CrashChild\\." 4
    "^models\\.ModelInstallTest\\." 4
    # The picture tasks run their tiles on every core.
    "^ai/image\\.(ImageCommands|ImageRuns|Upscale|Sessions)\\." 8)

set(qn_test_costs
    files.Collect.SourceOfMoreThanFourGibibytesFits 22
    fb.ReceivedItems.HashingLargeFilesLeavesTheStoreLockFree 13
    media.ExportVideoRuns.EveryFeatureRuns 11
    media.ExportRuns.TableVariantsRun 11
    media.ExportRuns.VideoOutputs 9
    media.ExportJob.CountsRunningExportsAndCancelsAtEveryStep 6
    qn-render.Key.FullRangeChromaEqualsSwscaleOnEveryColour 6
    gen.SdWatch.AFatalMarkerWithoutAnExitIsStoppedAfterTheGrace 6
    net.UnpackTest.TarBombIsRefusedBeforeExtracting 6
    models.ModelInstallTest.TheRealRuntimeLibraryInstallsFromItsPinnedPackage 6
    media.ExportJob.ImageSequencesFillAFolderNamedByTheStem 6
    support.Loop.PeriodicReportKeepsWhatFailedDeliveryLeft 5
    ai.WireCommands.LlmProbeOfASilentServerEndsWithinItsBound 5
    desktop.BlenderPreviewTest.ADamagedFileAndAKilledRunLeaveNoPreview 5
    gen.SdRun.WithoutAPictureTheTailDecidesTheTextAndTheInputsStay 5
    desktop.BlenderAddon.TheNormalLevelChangesTheSceneButReachesNoFiles 4
    media.SmartExport.CopiesUntouchedStretchesAndFitsEverythingElse 4
    media.Resolution.AHangingCandidateFailsAtTheCheckLimit 4
    desktop.BlenderAddon.AnswersItsInfoAndKeepsToItsTrustLevel 4
    media.SmartExport.AFailedCheckFallsBackToANormalRender 4
    fb.FbCallTest.BodyThatBreaksOffOrRunsPastTheCapIsTheRoutesAnswerWithoutStatus 4
    media.ShareCopies.RatesCapsAndShareProxies 4
    support.CrashChild.KilledWriterNeverLeavesATornRecord 4
    media.ShareCopies.ACancelledOrFailedConversionLeavesTheEarlierFile 4
    media.ShareCopies.ShareVideosKeepTheShapeWithinTheLongSide 4
    agg.AggTest.NoReplyWithinTheTimeOutGivesTheQuerysSentence 4
    app.Shutdown.EncoderWaitIsBoundedAndPollsTheRegistry 3
    fb.QueueControl.ADropDuringAStalledUploadLeavesNothingOfTheJob 3
    fb.ReviewStore.TwoThreadsChangingDifferentJobsLoseNoChange 3
    files.MediaServerTest.TimeLimitsHoldForTheWholeRequestTheIdleAndTheStalledReader 3
    qn-render.Family.BlendModesEqualTheGraphsFilters 3
    media.Install.ARefusedSwapLeavesTheOldBuild 3
    media.ExportVideoRuns.UnreachedLayersRun 3
    media.RealTool.ViewAndEditingProxiesOfAPortraitSource 3
    media.ReversedCopies.StretchPlaysBackwardsAndIsReused 3
    calendar.EventsTest.ListAnswersThatAreNoFullList 3
    media.RealTool.AnInterruptedProxyLeavesNoFinishedFile 3
    media.SmartExport.EveryRunOfTheUsersSmartRenderRunsAtNormalPriority 3
    app.ReviewPrepRender.MontageOfAGeneratedClipBecomesTheJobsOneVideo 3
    fb.ShrinkImage.TheLongerSideComesDownTo3840AndASmallPictureStays 3
    media.ExportJob.HardwareEncodersFallBackToSoftware 3
    desktop.BlenderPreviewTest.ConvertsKeepsZUpAndAnswersFromTheCache 3
    models.Stt.ARealRecogniserReadsTheUpload 3
    ai.ToolInstallTest.SourcesChecksAndUnpacking 3
    projects.WorkZipTest.BombsAndLyingEntriesStopTheReading 3
    )

get_cmake_property(qn_lists VARIABLES)
list(FILTER qn_lists INCLUDE REGEX "^qn_tests_.+_TESTS$")
foreach(qn_list IN LISTS qn_lists)
  foreach(qn_test IN LISTS ${qn_list})
    set(qn_rules ${qn_test_processors})
    while(qn_rules)
      list(POP_FRONT qn_rules qn_pattern qn_processors)
      if(qn_test MATCHES "${qn_pattern}")
        set_tests_properties("${qn_test}" PROPERTIES PROCESSORS ${qn_processors})
        break()
      endif()
    endwhile()
  endforeach()
endforeach()

# A name that no program lists any more changes nothing.
while(qn_test_costs)
  list(POP_FRONT qn_test_costs qn_test qn_cost)
  set_tests_properties("${qn_test}" PROPERTIES COST ${qn_cost})
endwhile()
