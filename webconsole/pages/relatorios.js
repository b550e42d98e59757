'use strict';
// The relatorios tab.
