"""The one error the package raises: something asked for could not be done."""

import sys


class OnboardingError(Exception):
    """Raised once a function has done all it could. The message names what could not be done
    and why, then what was done all the same (`done`, the entries the call would have returned)."""

    def __init__(self, headline, failed, done=(), done_heading="done:"):
        self.failed = list(failed)
        self.done = list(done)
        lines = [headline, *(f"  - {entry}" for entry in self.failed)]
        if self.done:
            lines += [done_heading, *(f"  - {entry}" for entry in self.done)]
        else:
            lines.append("nothing was changed.")
        super().__init__("\n".join(lines))


def install_report_hook():
    """ravlo's one-liners let the error end the interpreter (status 1): the user is to read the
    message on standard error, not a traceback. Other errors go to the hook that was there."""
    previous = sys.excepthook
    if getattr(previous, "reports_onboarding_errors", False):
        return

    def report(kind, error, trace):
        if issubclass(kind, OnboardingError):
            sys.stderr.write(f"{error}\n")
        else:
            previous(kind, error, trace)

    report.reports_onboarding_errors = True
    sys.excepthook = report
