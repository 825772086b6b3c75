// The toolkit's parts are added beside this file.
