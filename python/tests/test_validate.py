# The validator's findings from Python: the records of the report modhost
# validate writes, for deliverables that pass and for ones that do not.
import os

import pytest

import modhost
from conftest import BUILD


def test_a_deliverable_that_passes_has_no_fail():
    findings = modhost.validate("unit_delay", level=1, seed=1)
    assert findings, "the validator always notes the heap use it counted"
    assert all(isinstance(f, modhost.Finding) and f.deliverable == "unit_delay" for f in findings)
    assert not [f for f in findings if f.severity == "FAIL"]
    assert any(f.check == "realtime-heap" for f in findings)


@pytest.mark.parametrize("fixture,check", [("nan", "non-finite"), ("overrun", "guard")])
def test_a_faulty_deliverable_fails_with_the_check_that_caught_it(fixture, check):
    path = os.path.join(BUILD, "test_plugins", f"test_broken_{fixture}.so")
    findings = modhost.validate(path, level=1, seed=1)
    fails = [f for f in findings if f.severity == "FAIL"]
    assert fails and any(f.check == check for f in fails), [(f.check, f.message) for f in fails]
    assert all(f.message and f.test for f in fails)


def test_validate_refuses_what_modhost_validate_refuses():
    with pytest.raises(modhost.NotFoundError, match="did you mean 'unit_delay'"):
        modhost.validate("unit_dealy")
    with pytest.raises(modhost.UsageError, match="must be from 1 to 10"):
        modhost.validate("unit_delay", level=11)
