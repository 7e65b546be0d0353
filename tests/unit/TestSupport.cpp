// Shared helpers of the unit tests.
