# Builds the page with Vite into OUT_DIR. Run with cmake -P:
#   -DFRONTEND=<frontend folder> -DOUT_DIR=<output folder> -DSTAMP=<stamp file>
#   -DCATALOGUE=<the program's catalogue.json>
if(NOT EXISTS "${FRONTEND}/node_modules/.bin/vite")
  message(FATAL_ERROR "The page's npm packages are missing: run scripts/deps.sh (npm ci in frontend/)")
endif()
set(ENV{CORVANE_CATALOGUE} "${CATALOGUE}")
execute_process(
  COMMAND npm run --silent build -- --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${FRONTEND}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${OUT_DIR}/index.html")
  message(FATAL_ERROR "The page build failed (npm run build in ${FRONTEND})")
endif()
file(TOUCH "${STAMP}")
