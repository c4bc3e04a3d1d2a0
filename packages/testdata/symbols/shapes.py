import os


@decorator
def first(a, b=1):
    """def not_a_function(): pass"""
    return a + b


async def fetch(url):
    def inner():
        return lambda x: x
    return inner


class Base(object):
    x = 1

    def __init__(self):
        self.y = 2

    def method(self):
        pass

    @property
    async def prop(self) -> int:
        return 0

    class Nested:
        def deep(self): pass


def  spaced  (a,
              b):
    s = "class NotAClass: pass"
    return s
