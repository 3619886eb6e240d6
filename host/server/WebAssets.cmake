# The administration page and the API description, built into the host: each
# file of web/ that is served is listed here with its request path and media
# type (text types are sent as UTF-8), and nothing else is ever served. The files become byte arrays
# in a generated source, so no request reaches the file system.
set(KOVA_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(KOVA_WEB_FILES
  "/|index.html|text/html"
  "/app.css|app.css|text/css"
  "/favicon.svg|favicon.svg|image/svg+xml"
  "/js/admins.js|js/admins.js|text/javascript"
  "/js/api.js|js/api.js|text/javascript"
  "/js/audit.js|js/audit.js|text/javascript"
  "/js/busy.js|js/busy.js|text/javascript"
  "/js/confirm.js|js/confirm.js|text/javascript"
  "/js/details.js|js/details.js|text/javascript"
  "/js/dom.js|js/dom.js|text/javascript"
  "/js/errors.js|js/errors.js|text/javascript"
  "/js/groups.js|js/groups.js|text/javascript"
  "/js/login.js|js/login.js|text/javascript"
  "/js/main.js|js/main.js|text/javascript"
  "/js/pager.js|js/pager.js|text/javascript"
  "/js/state.js|js/state.js|text/javascript"
  "/js/tabs.js|js/tabs.js|text/javascript"
  "/openapi.json|openapi.json|application/json")

set(KOVA_WEB_INPUTS "")
foreach(entry IN LISTS KOVA_WEB_FILES)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 1 file)
  list(APPEND KOVA_WEB_INPUTS ${KOVA_WEB_DIR}/${file})
endforeach()

set(KOVA_WEB_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/WebAssets.cpp)
# Commas, not semicolons, separate the entries on the command line.
list(JOIN KOVA_WEB_FILES "," KOVA_WEB_FILES_ARG)
add_custom_command(
  OUTPUT ${KOVA_WEB_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${KOVA_WEB_DIR} "-DFILES=${KOVA_WEB_FILES_ARG}"
          -DOUTPUT=${KOVA_WEB_SOURCE} -P ${CMAKE_CURRENT_LIST_DIR}/EmbedFiles.cmake
  DEPENDS ${KOVA_WEB_INPUTS} ${CMAKE_CURRENT_LIST_DIR}/EmbedFiles.cmake
          ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the administration page"
  VERBATIM)
target_sources(kovahost_server PRIVATE ${KOVA_WEB_SOURCE})
