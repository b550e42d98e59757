'use strict';
// The monitor tab.
