// The toolkit starts empty; its parts are added one by one.
