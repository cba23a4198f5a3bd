# cmake -P: installs the python component of BUILD under PREFIX and checks
# that the installed module loads the library installed beside it (no
# POINTWRIGHT_LIBRARY, no checkout around it) and commits a table with the
# converter found beside that library.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --component python
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
set(check [=[
import os, sys, pointwright
here = os.path.dirname(pointwright.__file__)
assert os.path.dirname(str(pointwright.library_path)) == here, pointwright.library_path
target = os.path.join(sys.argv[1], "out", "points")
with pointwright.open_export(target, [pointwright.Char("name", 8)], charset="WindowsLatin1") as ex:
    ex.write((116.4, 39.9), values=["one"])
    ex.commit(remove_interchange=True)
assert os.path.exists(target + ".tab")
print("installed module:", here)
]=])
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=POINTWRIGHT_LIBRARY PYTHONPATH=${PREFIX}/${SITE}
          ${PYTHON} -c "${check}" ${PREFIX}
  WORKING_DIRECTORY ${PREFIX}
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${PREFIX})
