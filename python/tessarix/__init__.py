"""Beta Code to Unicode and back, by the converter of the tessarix program.

Every function takes a str or bytes; to_unicode(), to_betacode() and fix() return the same
type:

>>> import tessarix
>>> tessarix.to_unicode("*)/andra moi e)/nnepe, *mou=sa")
'Ἄνδρα μοι ἔννεπε, Μοῦσα'
>>> tessarix.to_betacode("λόγος ")
'lo/gos '
>>> tessarix.fix("DI' *a)/nqrwpos ")
'DI{\\\\u02BC} *)/anqrwpos '

A conversion that cannot go on raises Error (a ValueError), and a \\u escape past U+10FFFF,
which writes nothing, is reported as a ConversionWarning. Calls are safe from any number of
threads at once; a long text is converted with the interpreter lock released.
"""

from tessarix._tessarix import (
    ConversionWarning,
    Error,
    Finding,
    __version__,
    fix,
    lint,
    to_betacode,
    to_unicode,
)

__all__ = ["to_unicode", "to_betacode", "lint", "fix", "Finding", "Error", "ConversionWarning"]
