# The slow mark and the random generator of the Python tests.
import random

import pytest
from support import SEED


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "slow: needs gigabytes or minutes; run by `make test-slow`, not `make test`")


@pytest.fixture
def rng(request):
    """A random generator seeded by SEED and the test's name, so that a failure repeats."""
    return random.Random(f"{SEED} {request.node.nodeid}")
