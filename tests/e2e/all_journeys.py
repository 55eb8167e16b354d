"""Every journey class, gathered for the runner."""

from console_run import ConsoleRun  # noqa: F401
from journeys import Journeys  # noqa: F401
from program_life import ProgramLife  # noqa: F401
from versions import Versions  # noqa: F401
from windows_alive import WindowsAlive  # noqa: F401
