// The program's name as a native run would see it (the wrapper in node/ says it).
Module['thisProgram'] = process.env.KIV_NODE_PROGRAM ||
    require('path').basename(process.argv[1] || 'program', '.js');
