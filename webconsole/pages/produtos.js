'use strict';
// The produtos tab.
