# The nine deliverables, stated once: the build adds their folders and
# links each by its kind, the tests walk this list, and a test checks the
# README's table of deliverables against it.
#
# Each entry is NAME|FOLDER|KIND. The kind is the framework variant the
# deliverable is built on: A (entry "main"), B (host-scheduled), or C1 / C2
# (host-scheduled with a GUI object, GUI table C1 or C2). The sources get
# it as SE_DELIVERABLE_KIND, so no source states it a second time.
set(SE_DELIVERABLE_LIST
  "wave_player|modules/wave_player|B"
  "biquad_filter|modules/biquad_filter|A"
  "multi_choice16|modules/multi_choice|A"
  "multi_choice12|modules/multi_choice|A"
  "stereo_balance|modules/stereo_balance|A"
  "unit_delay|modules/utility/unit_delay|A"
  "autolist_values|modules/utility/autolist_values|A"
  "conjunction|modules/utility/conjunction|C1"
  "value_fanout|modules/utility/value_fanout|C2")
