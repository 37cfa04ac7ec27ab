-- Start script of the sample work directory.
print("Velmora sample work directory: init.lua ran")
