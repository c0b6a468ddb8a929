// The program's name as a native run would see it, without the .js.
Module['thisProgram'] = require('path').basename(process.argv[1] || 'program', '.js');
