// The foundation library starts empty; its parts are added one by one.
