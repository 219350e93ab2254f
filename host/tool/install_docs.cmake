# Run by cmake --install after the documents are in place: they name the
# installed modhost and plug-in folder, not those of a build tree.
file(GLOB_RECURSE installed_docs "${DOC_DIR}/*.md")
foreach(doc ${installed_docs})
  file(READ "${doc}" text)
  string(REPLACE "build/native/bin/modhost" "modhost" text "${text}")
  string(REPLACE "build/native/plugins" "${PLUGIN_DIR}" text "${text}")
  file(WRITE "${doc}" "${text}")
endforeach()
