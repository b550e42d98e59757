'use strict';
// The listas tab.
