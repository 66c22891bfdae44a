# The seventeen files of the sound set, by name: the synthesiser writes them (this folder's
# CMakeLists.txt) and the web build packages them (src/platform/web/CMakeLists.txt).
set(SOUND_NAMES SOUFFLE PROJO NAPPE1 NAPPE2 VENT FEU MURMURE BOITE PIANO VERRE CLOCHE DECLIC FLASH GOUTTE BIP COEUR FRAPPE)
