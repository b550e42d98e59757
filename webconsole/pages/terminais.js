'use strict';
// The terminais tab.
