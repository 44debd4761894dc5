# Type stubs of the package tessarix.
from typing import Literal, NamedTuple, overload

__version__: str
__all__: list[str]

class Error(ValueError): ...
class ConversionWarning(UnicodeWarning): ...

@overload
def to_unicode(text: str, *, word_end: bool = True) -> str: ...
@overload
def to_unicode(text: bytes, *, word_end: bool = True) -> bytes: ...
@overload
def to_betacode(text: str, *, upper: bool = False) -> str: ...
@overload
def to_betacode(text: bytes, *, upper: bool = False) -> bytes: ...

class Finding(NamedTuple):
    line: int
    column: int
    check: str
    message: str
    text: str | bytes  # of the type of lint()'s argument

def lint(text: str | bytes) -> list[Finding]: ...
@overload
def fix(text: str, *, dialect: Literal["perseus", "tlg"] | None = None,
        apostrophe: Literal["elision", "breve"] = "elision", elision: str = "\u02bc",
        keep_format: bool = False) -> str: ...
@overload
def fix(text: bytes, *, dialect: Literal["perseus", "tlg"] | None = None,
        apostrophe: Literal["elision", "breve"] = "elision", elision: str = "\u02bc",
        keep_format: bool = False) -> bytes: ...
