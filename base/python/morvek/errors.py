"""Exceptions of the morvek base package.

Native code reports failures as status codes; ``_raise_for_status`` turns one
into the exception of its category.
"""


class MorvekError(Exception):
    """A failure reported by native code, with its status and category."""

    def __init__(self, operation, status, name, message, category):
        super().__init__(f"{operation}: {message}")
        self.operation = operation
        self.status = status
        self.name = name
        self.message = message
        self.category = category

    # The base class would rebuild the exception from its one message text;
    # rebuilding it from the five arguments lets pickle and copy carry it, so
    # it also crosses process pools.
    def __reduce__(self):
        arguments = (self.operation, self.status, self.name, self.message, self.category)
        return type(self), arguments, self.__dict__


class MorvekCoreError(MorvekError):
    """Invalid arguments, memory exhaustion and internal faults (category 1)."""


class MorvekEphemerisError(MorvekError):
    """Ephemeris routes, coverage and evaluation (category 10)."""


class MorvekFileError(MorvekError):
    """Data files (category 20)."""


class MorvekTimeError(MorvekError):
    """Time scales: earth orientation and leap seconds (category 30)."""


class MorvekEventError(MorvekError):
    """Event searches (category 50)."""


class MorvekRuntimeError(MorvekError):
    """Runtime services, caches and registries (category 60)."""


_CATEGORY_ERRORS = {
    1: MorvekCoreError,
    10: MorvekEphemerisError,
    20: MorvekFileError,
    30: MorvekTimeError,
    50: MorvekEventError,
    60: MorvekRuntimeError,
}


def _raise_for_status(operation, status, name, message, category):
    """Raise the exception for a non-zero status; never returns."""
    error_type = _CATEGORY_ERRORS.get(category, MorvekError)
    raise error_type(operation, status, name, message, category)
